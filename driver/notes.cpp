/*
 * Turns what a run met, such as a source that can't be opened, an odd line of design.dgn or a
 * strange byte in a source, into diagnostics handed to Tell and TellAbout. For an unopened source,
 * SourceOpenNotes takes the list line apart once with ReadBack, and the note functions work from
 * that result, going from the bare error to the file probably meant. For a scanned source,
 * PrintSourceNotes lets its helpers add to one list of note_line values and tells them only after
 * sorting them by place. Text quoted from a source or the list passes through Shown first. Nothing
 * is kept between calls.
 */
#include "driver/notes.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "clean/filter.h"
#include "driver/design_notes.h"
#include "driver/diagnostics.h"

// stat follows symbolic links, so a link to a regular file counts as one; a path that can't be
// examined for whatever reason counts as no file.
bool IsFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

bool IsFolder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Makes text printable on one line: printable ASCII stays, and other bytes become escapes, so a
// UTF-8 é (bytes C3 A9) shows as \xC3\xA9. The loop variable is unsigned so that bytes from 0x80
// up compare above 0x7e and print as two hex digits.
std::string Shown(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c > 0x7e) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

diagnostic ListRecord(const char *id, const list_line &l, const std::string &text) {
  diagnostic d;
  d.id = id;
  d.file = "design.dgn";
  d.line = l.number;
  // A line that names no unit leaves the record's unit unset, rather than giving it a root that
  // means nothing.
  if (l.unit) d.unit = l.root;
  d.message = text;
  return d;
}

void ListNote(const char *id, const list_line &l, const std::string &text) { Tell(ListRecord(id, l, text)); }

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void CannotOpen(const std::string &name, int error) {
  TellAbout("cannot-open", name, "cannot open " + name + ": " + strerror(error));
}

namespace {

// A design-list line as the run read it.
struct read_line {
  std::string line;     // without its line end
  bool has_end;         // whether it had one
  std::string trimmed;  // without its leading and trailing blanks too
  size_t lead;          // the leading blanks
  size_t ending;        // where the ending of `trimmed` begins (its last '.'), or npos
};

// Splits the line again for the notes. " sub/top.vhd \n" gives has_end true, lead 1, trimmed
// "sub/top.vhd" and ending 7, the index of the dot in trimmed, not in line.
read_line ReadBack(const list_line &l) {
  read_line r;
  const std::string &text = l.text;
  r.has_end = !text.empty() && text.back() == '\n';
  r.line = r.has_end ? text.substr(0, text.size() - 1) : text;
  r.trimmed = r.line;
  while (!r.trimmed.empty() && IsBlank(r.trimmed.back())) r.trimmed.pop_back();
  // Leading blanks are counted after the trailing ones are gone, so a line of blanks alone has an
  // empty trimmed and lead 0: all its blanks count as trailing.
  r.lead = 0;
  while (r.lead < r.trimmed.size() && IsBlank(r.trimmed[r.lead])) ++r.lead;
  r.trimmed.erase(0, r.lead);
  const size_t dot = r.trimmed.rfind('.');
  const size_t slash = r.trimmed.rfind('/');
  // A dot counts only after the last slash: "lib.d/top" has no ending, though its folder has a
  // dot.
  r.ending = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? dot : std::string::npos;
  return r;
}

void OpenFailureNote(const std::string &path, int error) {
  // The limit leaves room for 255 characters: a path of 255 still gets the system's reason, and
  // one of 256 gets this note in its place.
  if (path.size() >= 256)
    TellAbout("source-path-too-long", path, "cannot open " + path + ": a source's path must fit in 255 characters");
  else
    CannotOpen(path, error);
}

// What the line reads, and the unit name it gives where that is not plain.
void LineReadsNote(const list_line &l, const read_line &r) {
  // For the line "top.vhd" the root is "top", and root plus ".vhd" gives the line back, so nothing
  // is added. Any other shape, such as "top.vhdl", gets the name and the rule that made it.
  std::string said = "the line reads '" + Shown(r.line) + "'";
  if (r.line != l.root + ".vhd")
    said += ", which names the unit '" + Shown(l.root) +
            "' (a unit name is the line less its last five characters, its line end counted as one)";
  ListNote("list-line-reads", l, said);
}

// Why the name came out as it did.
void NameShapeNotes(const list_line &l, const read_line &r) {
  const std::string &trimmed = r.trimmed;
  // What trimmed and lead don't account for are the trailing blanks: "top.vhd" followed by two
  // blanks is 9 long against 7 + 0.
  if (r.line.size() > trimmed.size() + r.lead)
    ListNote("list-line-trailing-blanks", l,
             "the line ends in blanks, and they count among the five characters cut off");
  if (r.lead > 0)
    ListNote("list-line-leading-blanks", l, "the line begins with blanks, and they are part of the unit name");
  // The cut is tested first, so that a line split for its length isn't also told as a last line
  // without its line end.
  if (l.cut)
    ListNote("list-line-too-long", l,
             "the line is longer than 255 characters: it is read as a line of 255 and a line of the rest");
  else if (!r.has_end)
    ListNote("list-no-final-line-end", l,
             "the last line of design.dgn has no line end, so the five characters cut off take in the name's own");
  // rfind with position 0 can match only at the start, so these are prefix tests. They look at the
  // trimmed text, so an indented comment is noticed too.
  if (trimmed.rfind('#', 0) == 0 || trimmed.rfind("--", 0) == 0 || trimmed.rfind("//", 0) == 0)
    ListNote("list-comment", l, "design.dgn has no comments: a line of five characters or more always names a unit");
  // The length includes the dot: ".vhdl" is 5 and ".v" is 2, and both are told. An ending of the
  // right length with other letters, such as ".txt", passes here, since the cut by five characters
  // still leaves the name whole.
  if (r.ending != std::string::npos && trimmed.size() - r.ending != 4)
    ListNote(
        "list-ending-length", l,
        "the line ends in '" + Shown(trimmed.substr(r.ending)) + "', which is not four characters long as '.vhd' is");
  const size_t folder = l.root.rfind('/');
  // Sources are looked up from the parent folder, hence the "../". A root that begins with a slash
  // is left out of this check; reading root[0] is fine because a slash was found, so the root
  // isn't empty.
  if (folder != std::string::npos && l.root[0] != '/' && !IsFolder("../" + l.root.substr(0, folder)))
    ListNote("source-folder-missing", l, "the folder ../" + Shown(l.root.substr(0, folder)) + " does not exist");
}

// The file the user probably meant, other than `path`: the line as it
// stands, or with the ending '.vhd'.  Whether one was named.
bool MeantFileNote(const list_line &l, const std::string &path, const read_line &r) {
  const bool has_ending = r.ending != std::string::npos;
  // For the line "top.vhdl" the candidates are "top.vhdl" and "top.vhd", in that order: a file
  // named just as the user wrote it is preferred to one with a changed ending.
  std::vector<std::string> candidates;
  if (!r.trimmed.empty()) candidates.push_back(r.trimmed);
  if (has_ending) candidates.push_back(r.trimmed.substr(0, r.ending) + ".vhd");
  for (const std::string &name : candidates) {
    const std::string c = "../" + name;
    // The path that has just failed is no suggestion, even if a file is there by now.
    if (c == path || !IsFile(c)) continue;
    // Longer than four characters means that something stands before ".vhd". Such a file only
    // needs listing as it is named, while one with another ending has to be renamed as well.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".vhd") == 0) {
      ListNote("source-named-otherwise", l, Shown(c) + " exists: list it as the line '" + Shown(name) + "'");
    } else {
      // Only the last ending is dropped: an existing "../top.vhdl" gives the stem "top", and so
      // the advice to rename it ../top.vhd.
      std::string stem = has_ending ? name.substr(0, name.rfind('.')) : name;
      ListNote("source-named-otherwise", l,
               Shown(c) + " exists, but sources are read as ../NAME.vhd: rename it ../" + Shown(stem) +
                   ".vhd and list it as '" + Shown(stem) + ".vhd'");
    }
    // One suggestion is enough: the first candidate that exists ends the search.
    return true;
  }
  return false;
}

}  // namespace

void SourceOpenNotes(const list_line &l, const std::string &path, int error) {
  OpenFailureNote(path, error);
  const read_line r = ReadBack(l);
  LineReadsNote(l, r);
  // The notes below guess at a wrong name, which makes sense only where the path leads to nothing.
  // With another error, such as a denied permission, the name may well be right.
  if (error != ENOENT && error != ENOTDIR) return;  // the reason says it all
  NameShapeNotes(l, r);
  // MeantFileNote is an argument here, so its note comes out before any hint, and its result tells
  // MissingSourceHints whether a file was already suggested.
  MissingSourceHints(l, MeantFileNote(l, path, r));
}

void OutputOpenNotes(const std::string &name, int error) {
  CannotOpen(name, error);
  const size_t slash = name.rfind('/');
  // Streams are named from the work directory itself, so no "../" is put before the folder here,
  // unlike for sources. A bare name has no folder to miss.
  if ((error == ENOENT || error == ENOTDIR) && slash != std::string::npos && !IsFolder(name.substr(0, slash)))
    TellAbout("stream-folder-missing", name,
              "the folder " + name.substr(0, slash) +
                  " does not exist in the work directory: a unit's streams are written to its name there");
}

namespace {

// The source name of a unit's line marks, or one of its streams, from its
// source's path "../NAME.vhd".
std::string StreamOf(const std::string &path, const char *ending) { return path.substr(3, path.size() - 7) + ending; }

// "N THINGs", or "1 THING".
std::string Count(uint64_t n, const char *thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

// " (N THINGS in all)" after the first of more than one.
std::string InAll(uint64_t n, const char *things) {
  // Three tool directives give " (3 tool directives in all)"; a single one gives nothing, since
  // the note already quotes it.
  return n > 1 ? " (" + std::to_string(n) + " " + things + " in all)" : std::string();
}

// "LINE:COLUMN" of a position named in a note.
std::string Place(const text_position &p) { return std::to_string(p.line) + ":" + std::to_string(p.column); }

// A noted text in quotes, "..." where it goes on.
std::string Quoted(const std::string &text, size_t most = kNotedText) {
  // The limit counts bytes of the text before escaping, so the quoted form can be longer: 40 NUL
  // bytes show as 160 characters. Cutting first also keeps an escape from being split.
  std::string out(1, '\'');
  out += Shown(std::string_view(text).substr(0, most));
  if (text.size() > most) out += "...";
  out += '\'';
  return out;
}

// A note on a source at `at`, about `span` bytes of it.
struct note_line {
  // The sort key of PrintSourceNotes, kept beside the record.
  text_position at;
  diagnostic d;
};
note_line At(const char *id, const std::string &path, const text_position &at, std::string message, uint64_t span = 1) {
  note_line l{at, diagnostic()};
  l.d.id = id;
  l.d.file = path;
  l.d.line = at.line;
  l.d.col = at.column;
  // The end is the column after the last one covered: column 7 with a span of 3 ends at 10. A span
  // of 0 counts as 1, and the sum is made in 64 bits and capped, so a huge column or span can't
  // overflow the int.
  l.d.end_col =
      static_cast<int>(std::min<uint64_t>(static_cast<uint64_t>(at.column) + std::max<uint64_t>(span, 1), INT32_MAX));
  // "../sub/top.vhd" gives the unit "sub/top". StreamOf cuts three characters in front and four
  // behind without looking at them, so the path must have the form "../NAME.vhd".
  l.d.unit = StreamOf(path, "");
  l.d.message = std::move(message);
  return l;
}
// The same for a noted form, which tells how often it was met.
note_line At(const char *id, const std::string &path, const noted_form &f, std::string message) {
  // The span covers only as much of the text as Quoted shows by default, so the marked columns and
  // the quoted words agree.
  note_line l = At(id, path, f.first, std::move(message), std::min(f.text.size(), kNotedText));
  l.d.count = f.count;
  return l;
}

void EncodingNote(const std::string &path, const source_notes &n, std::vector<note_line> *lines) {
  if (n.encoding == kEightBit) return;
  // This table and the two below are indexed by the encoding's value: their entries must stay in
  // the order of those values.
  static const char *const kNames[] = {"", "UTF-16, little-endian", "UTF-16, big-endian", "UTF-32, little-endian",
                                       "UTF-32, big-endian"};
  // The name for iconv depends on the mark. "UTF-16" reads the byte order from the mark and
  // consumes it; without a mark the order has to be spelled out, as in "UTF-16LE".
  static const char *const kMarked[] = {"", "UTF-16", "UTF-16", "UTF-32", "UTF-32"};
  static const char *const kPlain[] = {"", "UTF-16LE", "UTF-16BE", "UTF-32LE", "UTF-32BE"};
  const text_position start{0, 1, 1};
  std::string text = std::string(n.encoding_mark ? "the text is " : "the text looks like ") + kNames[n.encoding] +
                     (n.encoding_mark ? ", with a byte-order mark" : ", without a byte-order mark") +
                     "; this scanner reads 8-bit text (ASCII, Latin-1, UTF-8): convert the source, as with iconv -f " +
                     (n.encoding_mark ? kMarked : kPlain)[n.encoding] + " -t UTF-8";
  const bool utf16 = n.encoding == kUtf16Le || n.encoding == kUtf16Be;
  // The span is the length of the encoding's byte-order mark, two bytes or four; without a mark it
  // covers as many bytes of the text.
  lines->push_back(At(utf16 ? "source-utf16" : "source-utf32", path, start, text, utf16 ? 2 : 4));
}

void NewerFormNotes(const std::string &path, const source_notes &n, std::vector<note_line> *lines) {
  static const char kReads[] = "; this scanner reads VHDL-93";
  static const char *const kIds[] = {"vhdl2008-block-comment", "vhdl2008-operator", "vhdl2008-external-name",
                                     "vhdl2008-bit-string", "vhdl2008-tool-directive"};
  // Catches a form added without an id, but not a wrong order: kIds is indexed by the same values
  // as n.newer.
  static_assert(std::size(kIds) == kNewerForms);
  for (int k = 0; k < kNewerForms; ++k) {
    const noted_form &f = n.newer[k];
    if (f.count == 0) continue;
    std::string text = Quoted(f.text);
    switch (k) {
      case kBlockComment:
        text += " begins a VHDL-2008 block comment" + InAll(f.count, "block comments") + kReads +
                ", where it is '/' and '*', and the comment's words are scanned as code";
        break;
      case kQuestionOperator:
        text += (f.text == "??" ? std::string(" is the VHDL-2008 condition operator")
                                : std::string(" is a VHDL-2008 matching operator")) +
                InAll(f.count, "such operators") + kReads + ", where '?' is an unknown symbol";
        break;
      case kExternalName:
        text += " begins a VHDL-2008 external name" + InAll(f.count, "external names") + kReads +
                ", where it is '<' and '<'";
        break;
      case kNewerBitString:
        text += " is a VHDL-2008 bit-string literal" + InAll(f.count, "such literals") + kReads +
                ", where it is several tokens";
        break;
      default:
        text += " is a tool directive of VHDL-2008 and later" + InAll(f.count, "tool directives") + kReads +
                ", where '`' is an unknown symbol";
        break;
    }
    lines->push_back(At(kIds[k], path, f, text));
  }
}

// The words that open and close each kind of region.
const char *Opener(int kind) { return kind == kVorumRegion ? "'vorum_t_off'" : "'synopsys' 'translate_off'"; }
// Kinds other than kVorumRegion get the synopsys wording, so a caller that may hold kOutsideRegion
// has to test for it first, as RegionNotes does for open_kind.
const char *Closer(int kind) {
  return kind == kVorumRegion ? "a pragma comment holding 'vorum_t_on'"
                              : "a pragma comment holding 'synopsys' and 'translate_on'";
}

// The place a region note names besides its own.
diagnostic_place Where(const std::string &path, const text_position &p, const char *what) {
  return {path, p.line, p.column, 0, what, false};
}

void RegionNotes(const std::string &path, const source_notes &n, std::vector<note_line> *lines) {
  const region_notes &r = n.regions;
  if (n.near_miss.count > 0) {
    const char *what = n.near_miss_off ? "opens" : "closes";
    std::string text = Quoted(n.near_miss.text);
    if (n.near_miss_ordinary)
      text += std::string(" is no pragma comment, so it ") + what + " no translate-off region" +
              InAll(n.near_miss.count, "such comments") +
              ": only blanks may stand between '--' and the pragma word (synopsys, pragma or vorum)";
    else if (n.near_miss_off)
      text += " opens no translate-off region, so the lines after it stay in " + StreamOf(path, ".lex") +
              InAll(n.near_miss.count, "such comments") +
              ": only a pragma comment holding 'synopsys' and 'translate_off', or 'vorum_t_off', in lower case opens "
              "one";
    else
      text +=
          " closes no translate-off region" + InAll(n.near_miss.count, "such comments") +
          ": only a pragma comment holding 'synopsys' and 'translate_on', or 'vorum_t_on', in lower case closes one";
    lines->push_back(
        At(n.near_miss_ordinary ? "pragma-in-plain-comment" : "pragma-other-tool", path, n.near_miss, text));
  }
  // Holds back only the notes on regions below; the near miss above has been added by then.
  if (r.untold) return;
  if (r.unclosed.count > 0)
    lines->push_back(At("translate-off-unclosed", path, r.unclosed,
                        Quoted(r.unclosed.text) + " opens a translate-off region that no line closes: the rest of " +
                            StreamOf(path, ".vhd") + " is left out of " + StreamOf(path, ".lex") + " (only " +
                            Closer(r.unclosed_kind) + " closes it)"));
  if (r.closes_none.count > 0) {
    std::string text =
        Quoted(r.closes_none.text) + " closes no translate-off region" + InAll(r.closes_none.count, "such comments");
    // With no region open there is no place to name. Otherwise the text gives the open region's
    // place and the closer of its kind: one opened by 'vorum_t_off' needs 'vorum_t_on', so a
    // 'translate_on' leaves it open.
    if (r.open_kind == kOutsideRegion)
      text += ": none is open";
    else
      text += std::string(": the one open since ") + Place(r.open_then) + " was opened by " + Opener(r.open_kind) +
              ", and only " + Closer(r.open_kind) + " closes it";
    note_line l = At("translate-on-without-region", path, r.closes_none, text);
    // The place named in the text is also given as a related place, so a reader of the record
    // needn't parse the message for it.
    if (r.open_kind != kOutsideRegion) l.d.related.push_back(Where(path, r.open_then, "the region open then"));
    lines->push_back(std::move(l));
  }
  if (r.opens_inside.count > 0) {
    note_line l = At("translate-off-nested", path, r.opens_inside,
                     Quoted(r.opens_inside.text) + " has no effect inside the translate-off region opened at " +
                         Place(r.opened_at) + InAll(r.opens_inside.count, "such comments") +
                         ": regions do not nest, and the first closing pragma of their kind ends them");
    l.d.related.push_back(Where(path, r.opened_at, "the region opened here"));
    lines->push_back(std::move(l));
  }
}

}  // namespace

void PrintSourceNotes(const std::string &path, const source_notes &n) {
  using line = note_line;
  // The notes are collected by kind, not by place, so none can be told until the last helper has
  // run.
  std::vector<line> lines;
  EncodingNote(path, n, &lines);
  if (n.byte_order_mark) {
    const text_position start{0, 1, 1};
    lines.push_back(At("source-utf8-bom", path, start,
                       "a UTF-8 byte-order mark; its three bytes are scanned as unknown symbols", 3));
  }
  if (n.unknown > 0) {
    // The view has an explicit length of 1, as the byte is no terminated string. Shown makes a
    // byte such as 0xE9 readable as \xE9.
    std::string what = Shown(std::string_view(reinterpret_cast<const char *>(&n.unknown_byte), 1));
    std::string text = "unknown symbol '" + what + "'";
    if (n.unknown > 1) text += " (" + std::to_string(n.unknown) + " unknown symbols in all)";
    // The hint is left out where NewerFormNotes will tell of a '?' operator anyway. The backslash
    // in '?\?' keeps the two question marks and the quote after them from forming a trigraph.
    if (n.question_mark && n.newer[kQuestionOperator].count == 0)
      text += "; '?', '?\?' and '?=' are VHDL-2008, and this scanner reads VHDL-93";
    lines.push_back(At("unknown-symbol", path, n.first_unknown, text));
    lines.back().d.count = n.unknown;
  }
  if (n.nuls > 0) {
    lines.push_back(At("nul-bytes", path, n.first_nul, Count(n.nuls, "NUL byte")));
    lines.back().d.count = n.nuls;
  }
  if (n.lone_cr > 0) {
    lines.push_back(
        At("lone-cr", path, n.first_lone_cr,
           Count(n.lone_cr, "CR byte") + " without a following LF dropped: lines that end in CR alone run together"));
    lines.back().d.count = n.lone_cr;
  }
  // The number here is of ignored bytes, not of times the form was met, so it goes into the
  // message and the record's count is left alone.
  if (n.after_ctrl_z > 0)
    lines.push_back(
        At("text-after-ctrl-z", path, n.ctrl_z,
           "a Ctrl-Z ends the text here; the " + std::to_string(n.after_ctrl_z) + " bytes after it are ignored"));
  NewerFormNotes(path, n, &lines);
  RegionNotes(path, n, &lines);
  // The sort must be stable: notes at one place keep the order they were added in. A byte-order
  // mark at 1:1 is thus told before the unknown symbol that its first byte makes at 1:1.
  std::stable_sort(lines.begin(), lines.end(), [](const line &a, const line &b) {
    return a.at.line != b.at.line ? a.at.line < b.at.line : a.at.column < b.at.column;
  });
  for (line &l : lines) Tell(std::move(l.d));
}

void NumberingBaseNotes(const last_number &r) {
  // The 36 predefined names take the numbers 201 to 236 before the base is read.
  constexpr int kPredefined = 36;
  // New numbers start at base + 201, so a base of 36 starts at 237, just past the predefined
  // names, and collides with nothing.
  if (r.what != last_number::kBase || r.base >= kPredefined) return;
  const long long first = static_cast<long long>(r.base) + 201;
  std::vector<std::string> holders;
  // Numbers rise from `first`, so a range is met when `first` is not past its end. A base of -50
  // starts at 151 and meets the keywords and the predefined names; a base of 10 starts at 211 and
  // meets only the latter. These need no test, as a base below 36 starts at 236 or lower.
  if (first <= -1) holders.emplace_back("unknown-symbol lines (-1)");
  if (first <= 172) holders.emplace_back("keywords and symbols (1 to 172)");
  holders.emplace_back("predefined names (201 to 236)");
  std::string text = "the numbering base " + std::to_string(r.base) + " is below " + std::to_string(kPredefined) +
                     ", the number of predefined names: new lexemes are numbered from " + std::to_string(first) +
                     " on, and the first of them take numbers that ";
  // Joins the holders as a sentence does: two as "a and b", three as "a, b and c". The verb that
  // ends the sentence is added where the message is set.
  for (size_t k = 0; k < holders.size(); ++k)
    text += (k == 0 ? "" : k + 1 == holders.size() ? " and " : ", ") + holders[k];
  diagnostic d;
  d.id = "numbering-base-low";
  d.file = r.file;
  d.line = r.line;
  d.col = r.column;
  // At most 40 columns are marked, however long the text: "12" at column 1 ends at 3.
  d.end_col = r.column + static_cast<int>(std::min<size_t>(r.text.size(), 40));
  d.message = text + " have";
  Tell(std::move(d));
}

// LoadNumberingBase makes this the failure's reason, and ReportFailure tells it as the record's
// message, after the fixed line where that is printed.
std::string CorruptBaseText(const last_number &r) {
  std::string text = "the numbering base must be a decimal integer, and the file read holds " + Quoted(r.text, 40);
  if (r.file != "../syslib/last.no") text += " (the line above names syslib/last.no whichever file is read)";
  return text;
}
