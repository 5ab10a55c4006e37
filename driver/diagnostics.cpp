/*
 * Makes each message of a run a record of one kind, writes it at once to the error stream as text
 * or JSON Lines, and keeps it when a diagnostics file is wanted. Tell is the usual path: it drops
 * silenced kinds, counts the level, prints and stores; TellOutOfMemory is a path of its own that
 * avoids allocation. All of this works on one shared state object. SetUpDiagnostics comes first,
 * and AllowDiagnosticsFile must come before EndRun if a file is to be written. EndRun then settles
 * the status and writes a temporary, and EndDiagnostics, called last, gives it its name.
 */
#include "driver/diagnostics.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <set>

#include "platform/outputs.h"
#include "platform/status_line.h"
#include "platform/textio.h"

namespace {

constexpr int E = kLevelError, W = kLevelWarning, N = kLevelNote;

// Each id is kept for good once a release has it: a kind that goes keeps its
// row out of use rather than lending its id to another.
const diagnostic_kind kKinds[] = {
    // The command line.
    {"missing-file-names", E, "fewer than two file names: the usage goes to standard output"},
    {"unknown-option", E, "an argument that begins with '-' where a file name is expected is no option"},
    {"bad-jobs", E, "the number of threads is missing, not a decimal number, or below 1"},
    {"bad-diagnostics-option", E,
     "a diagnostics option without its value, an unknown format, sarif without a diagnostics file, or an error id "
     "to silence"},
    {"unknown-diagnostic-id", E, "--silence names an id that no message has"},
    {"bad-depfile", E, "--depfile without the name of a file"},
    {"options-help", N, "after a usage error: where the options are listed"},
    {"arguments-ignored", W, "arguments after the two file names are ignored"},
    {"jobs-reduced", N, "more threads were asked for than the design's units, or a run, can use"},
    {"threads-not-started", N, "some or all of the run's threads could not be started; the outputs are the same"},
    // Files the run can't use.
    {"output-is-input", E,
     "an output would overwrite an input of the run (the design list, a source, a last-number file)"},
    {"output-is-output", E, "an output would overwrite another output of the run"},
    {"cannot-open", E, "why a file can't be opened or created, beside a 'Can not open' message"},
    {"source-path-too-long", E, "a source's path does not fit in 255 characters"},
    {"read-failed", E, "reading a source, the design list or the last-number file failed"},
    {"write-failed", E, "writing, flushing or closing an output failed"},
    {"stdout-write-failed", E, "the messages on standard output can't be written"},
    {"temporary-file-failed", E, "the temporary copy of a source can't be created"},
    {"out-of-memory", E, "memory ran out"},
    {"lexeme-too-long", E, "a lexeme runs on past the longest the scanner takes (2^30 - 3 bytes)"},
    {"scanner-failed", E, "the scanner engine failed"},
    {"last-number-corrupt", E, "the last-number file holds no number: where its first text stands"},
    {"interrupted", E, "the run got SIGINT, SIGTERM or SIGHUP and removed what it had not finished"},
    {"error-log-failed", E, "the coded error log can't be written; the run goes on"},
    {"stale-streams", N, "after a failure: units not written by the run still hold streams of an earlier run"},
    {"warnings-as-errors", E, "with --warnings-as-errors, the run gave warnings and ends with status 3"},
    {"not-in-work-dir", N, "there is no design.dgn: the run belongs in a design's work directory"},
    {"stream-folder-missing", N, "a unit's streams can't be created: their folder is missing in the work directory"},
    // The design list.
    {"list-empty", W, "the design list names no unit"},
    {"list-line-too-short", W, "a design-list line of fewer than five characters names no unit and is skipped"},
    {"sources-missing", N,
     "before the first unit: each listed source that does not exist, when more than one does not"},
    {"list-line-reads", N, "the design-list line of a source that can't be opened, and the unit it names"},
    {"list-line-trailing-blanks", N, "the line ends in blanks, which count among the five characters cut off"},
    {"list-line-leading-blanks", N, "the line begins with blanks, which are part of the unit name"},
    {"list-line-too-long", N, "the line is longer than 255 characters and is read as two"},
    {"list-no-final-line-end", N, "the last line has no line end, so the five characters cut off take in the name's"},
    {"list-comment", N, "the design list has no comments: the line names a unit"},
    {"list-ending-length", N, "the line's ending is not four characters long, as '.vhd' is"},
    {"list-absolute-path", N, "the line is an absolute path, but a source is read from the folder above"},
    {"source-folder-missing", N, "the folder the source is sought in does not exist"},
    {"source-named-otherwise", N, "the file the line names exists, under the name as listed or another ending"},
    {"source-letter-case", N, "a file of the source's name in another letter case exists"},
    {"source-near-name", N, "a file of a near name exists"},
    {"source-in-work-dir", N, "the source lies in the work directory, beside design.dgn"},
    {"streams-outside-work-dir", N, "a unit's name leads its streams out of the work directory"},
    {"unit-listed-again", N, "a unit is listed again: it is scanned again and its streams are written afresh"},
    {"unit-name-pragma", W, "a unit name holds pragma words, so each of its line marks opens or closes regions"},
    // The last-number file.
    {"numbering-base-low", W, "the numbering base is below 36: new lexemes take numbers that others have"},
    // Sources.
    {"source-utf16", W, "the source is UTF-16 text, which this scanner does not read"},
    {"source-utf32", W, "the source is UTF-32 text, which this scanner does not read"},
    {"source-utf8-bom", N, "the source begins with a UTF-8 byte-order mark, scanned as unknown symbols"},
    {"unknown-symbol", W, "a byte that begins no lexeme: the first of a unit, and how many"},
    {"nul-bytes", N, "the source holds NUL bytes: the first, and how many"},
    {"lone-cr", W, "CR bytes without a following LF are dropped, and their lines run together"},
    {"text-after-ctrl-z", W, "a Ctrl-Z ends the text before the end of the file"},
    {"vhdl2008-block-comment", N, "'/*' begins a VHDL-2008 block comment, scanned as code"},
    {"vhdl2008-operator", N, "'?\?' or a matching operator such as '?=' of VHDL-2008"},
    {"vhdl2008-external-name", N, "'<<' begins a VHDL-2008 external name"},
    {"vhdl2008-bit-string", N, "a bit-string literal of VHDL-2008, scanned as several tokens"},
    {"vhdl2008-tool-directive", N, "a tool directive of VHDL-2008 and later, such as `if"},
    // Translate-off regions.
    {"pragma-other-tool", N,
     "a comment that reads like a translate pragma (another tool's, or in capitals) acts as none"},
    {"pragma-in-plain-comment", N, "a comment that holds the pragma words but is no pragma comment acts as none"},
    {"translate-off-unclosed", W, "a translate-off region that no line closes runs to the end of the unit"},
    {"translate-on-without-region", N, "a closing pragma closes no region: none is open, or one of the other kind"},
    {"translate-off-nested", N, "an opening pragma inside a region has no effect"},
    {"translate-off-region", N, "with --regions: a translate-off region that the token stream leaves out"},
    // The text form itself.
    {"repeats-not-shown", N, "at the end of the text form: how many lines of a kind past its first 10 were not shown"},
};

// Indexed by level, so the order must follow the values of the message levels. An error gets no
// prefix.
const char *kLevelPrefix[] = {"", "warning: ", "note: "};

// An id without a row in the table counts as an error, so its message is told at the highest
// level.
int LevelOf(const char *id) {
  const diagnostic_kind *k = FindDiagnosticKind(id);
  return k ? k->level : kLevelError;
}

// A column of 0 means it is not known and is left out: "top.vhd", 12, 0 gives "top.vhd:12: ", and
// with column 5 it gives "top.vhd:12:5: ".
std::string Place(const std::string &file, int line, int col) {
  std::string at = file;
  at += ':';
  at += std::to_string(line);
  if (col > 0) {
    at += ':';
    at += std::to_string(col);
  }
  at += ": ";
  return at;
}

std::string Json(std::string_view text) {
  std::string out(text.size() * 6 + 2, '\0');
  line_buffer b{out.data(), out.size(), 0};
  Put(&b, "\"");
  PutJsonText(&b, text.data(), text.size());
  Put(&b, "\"");
  out.resize(b.len);
  return out;
}

// Appends a member with its comma in front, so the object must already hold a member, or the
// caller must cut the comma off. An empty value adds nothing. Only the value is escaped; the name
// goes in as it stands.
void Field(std::string *out, const char *name, const std::string &value) {
  if (value.empty()) return;
  *out += std::string(",\"") + name + "\":" + Json(value);
}
// 0 stands for "not known" and leaves the member out. Callers cast from int, so a negative number
// must not get here: it would come out as a huge one.
void Field(std::string *out, const char *name, uint64_t value) {
  if (value == 0) return;
  *out += std::string(",\"") + name + "\":" + std::to_string(value);
}

}  // namespace

std::span<const diagnostic_kind> DiagnosticKinds() { return kKinds; }

// The pointer leads into kKinds itself, so callers may subtract kKinds from it to get the row
// number.
const diagnostic_kind *FindDiagnosticKind(std::string_view id) {
  for (const diagnostic_kind &k : kKinds)
    if (id == k.id) return &k;
  return nullptr;
}

std::string TextLines(const diagnostic &d) {
  std::string text = "vhdlscan: ";
  text += kLevelPrefix[LevelOf(d.id)];
  if (d.line > 0) text += Place(d.file, d.line, d.col);
  text += d.message + " [" + d.id + "]\n";
  for (const diagnostic_place &p : d.related)
    if (p.own_line) text += "vhdlscan: note: " + Place(p.file, p.line, p.col) + p.message + " [" + d.id + "]\n";
  return text;
}

// The id and the level are written without a condition, so the comma that Field puts before each
// optional member has something to follow.
std::string JsonLine(const diagnostic &d) {
  std::string out = "{\"id\":" + Json(d.id) + ",\"level\":\"" + LevelName(LevelOf(d.id)) + "\"";
  Field(&out, "message", d.message);
  Field(&out, "file", d.file);
  Field(&out, "line", static_cast<uint64_t>(d.line));
  Field(&out, "col", static_cast<uint64_t>(d.col));
  Field(&out, "end_line", static_cast<uint64_t>(d.end_line));
  Field(&out, "end_col", static_cast<uint64_t>(d.end_col));
  Field(&out, "unit", d.unit);
  Field(&out, "count", d.count);
  if (!d.related.empty()) {
    out += ",\"related\":[";
    for (size_t i = 0; i < d.related.size(); ++i) {
      const diagnostic_place &p = d.related[i];
      // The file is written even when empty: it is the first member, which the commas of the
      // fields after it need.
      std::string place = "{\"file\":" + Json(p.file);
      Field(&place, "line", static_cast<uint64_t>(p.line));
      Field(&place, "col", static_cast<uint64_t>(p.col));
      Field(&place, "end_line", static_cast<uint64_t>(p.end_line));
      Field(&place, "message", p.message);
      out += (i ? "," : "") + place + "}";
    }
    out += "]";
  }
  return out + "}";
}

namespace {

// ---------------------------------------------------------------------------
// SARIF.

// Where the run's paths lie in a SARIF log: relative to the design's folder,
// the parent of the work directory, which the log's base id DESIGN stands
// for; a path that leads out of it as a file URI of its own.
struct sarif_paths {
  std::string design;             // the design's folder, absolute, with a slash at its end
  std::vector<std::string> work;  // the work directory's folders below it
  // Stays false when a folder can't be resolved or the work directory is not strictly below the
  // design's; ArtifactLocation then gives absolute URIs only.
  bool work_inside = false;
};

// Links are resolved and the path must exist; on failure the result is empty, which FindPaths
// checks for.
std::string Absolute(const char *path) {
  char buf[PATH_MAX];
  return realpath(path, buf) ? std::string(buf) : std::string();
}

// With the run in /designs/cpu/work, design becomes "/designs/cpu/" and work becomes {"work"}. In
// the root folder "." and ".." are the same, the length test fails, and work_inside stays false.
sarif_paths FindPaths() {
  sarif_paths p;
  const std::string work = Absolute("."), design = Absolute("..");
  // The root already ends in its slash; adding another would give "//", which no path from
  // realpath starts with, and the prefix test below would fail.
  p.design = design == "/" ? design : design + "/";
  if (!work.empty() && !design.empty() && work.size() > p.design.size() && work.starts_with(p.design)) {
    p.work_inside = true;
    std::string rest = work.substr(p.design.size());
    // The last part has no slash after it, so the end of the string stands in for one; at then
    // passes the size and the loop ends.
    for (size_t at = 0; at <= rest.size();) {
      size_t slash = rest.find('/', at);
      if (slash == std::string::npos) slash = rest.size();
      if (slash > at) p.work.push_back(rest.substr(at, slash - at));
      at = slash + 1;
    }
  }
  return p;
}

// A path as a URI reference: bytes other than unreserved ones and '/' as %XX.
std::string UriOf(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: as a negative char, a byte above 127 would give a negative index
  // into kHex. A blank comes out as %20, the byte 0xC3 as %C3.
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || strchr("-._~/", c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Resolves the file by its text alone, starting from the work directory's folders. With work
// {"work"}, "../top.vhd" drops "work" and gives "top.vhd" under DESIGN, while "../../lib/a.vhd"
// climbs above the design's folder and gets a file URI.
std::string ArtifactLocation(const sarif_paths &p, const std::string &file) {
  std::vector<std::string> parts;
  bool outside = !p.work_inside || file.empty() || file[0] == '/';
  if (!outside) parts = p.work;
  for (size_t at = 0; !outside && at <= file.size();) {
    size_t slash = file.find('/', at);
    if (slash == std::string::npos) slash = file.size();
    const std::string part = file.substr(at, slash - at);
    if (part == "..") {
      // Nothing left to drop means the path has climbed above the design's folder; the loop stops
      // here, and the parts gathered so far are not used.
      if (parts.empty())
        outside = true;
      else
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  if (outside) {
    // A relative path is joined to the work directory as it stands, so its ".." parts remain in
    // the URI.
    std::string absolute = file[0] == '/' ? file : Absolute(".") + "/" + file;
    return "{\"uri\":" + Json("file://" + UriOf(absolute)) + "}";
  }
  std::string joined;
  for (const std::string &part : parts) joined += (joined.empty() ? "" : "/") + part;
  return "{\"uri\":" + Json(UriOf(joined)) + ",\"uriBaseId\":\"DESIGN\"}";
}

// Lines and columns in SARIF count from 1, so an unknown 0 is raised to 1. The end line is written
// only when it lies past the start line, and the end column only when it is known.
std::string PhysicalLocation(const sarif_paths &p, const std::string &file, int line, int col, int end_line,
                             int end_col) {
  // A message of no file is about the run, which the design list stands for.
  std::string region =
      "{\"startLine\":" + std::to_string(std::max(line, 1)) + ",\"startColumn\":" + std::to_string(std::max(col, 1));
  if (end_line > line) region += ",\"endLine\":" + std::to_string(end_line);
  if (end_col > 0) region += ",\"endColumn\":" + std::to_string(std::max(end_col, std::max(col, 1)));
  return "{\"artifactLocation\":" + ArtifactLocation(p, file.empty() ? std::string("design.dgn") : file) +
         ",\"region\":" + region + "}}";
}

// The row number in kKinds serves three uses that must agree: the ruleIndex of SARIF, whose rules
// are listed in table order, and the index into the silenced flags and the tallies. An id without
// a row gets 0, so the index stays within those vectors.
size_t RuleIndex(const char *id) {
  const diagnostic_kind *k = FindDiagnosticKind(id);
  return k ? static_cast<size_t>(k - kKinds) : 0;
}

std::string SarifResult(const sarif_paths &p, const diagnostic &d) {
  std::string out =
      "{\"ruleId\":" + Json(d.id) + ",\"ruleIndex\":" + std::to_string(RuleIndex(d.id)) + ",\"level\":\"" +
      LevelName(LevelOf(d.id)) + "\",\"message\":{\"text\":" + Json(d.message) +
      "},\"locations\":[{\"physicalLocation\":" + PhysicalLocation(p, d.file, d.line, d.col, d.end_line, d.end_col) +
      "}]";
  if (!d.related.empty()) {
    out += ",\"relatedLocations\":[";
    for (size_t i = 0; i < d.related.size(); ++i) {
      const diagnostic_place &r = d.related[i];
      // The id of a related location is its position in the list, from 0. A diagnostic_place has
      // no end column, hence the 0 passed on.
      out += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) +
             ",\"physicalLocation\":" + PhysicalLocation(p, r.file, r.line, r.col, r.end_line, 0) +
             ",\"message\":{\"text\":" + Json(r.message) + "}}";
    }
    out += "]";
  }
  // At least one of the two fields must be written: with neither, properties would be empty and
  // substr(1) would throw. The substr drops the comma that Field puts in front.
  if (!d.unit.empty() || d.count > 0) {
    std::string properties;
    Field(&properties, "unit", d.unit);
    Field(&properties, "count", d.count);
    out += ",\"properties\":{" + properties.substr(1) + "}";
  }
  return out + "}";
}

// The rules take in the whole table, kinds not told included, because ruleIndex counts through all
// its rows.
std::string SarifLog(const std::vector<diagnostic> &records, int status) {
  const sarif_paths p = FindPaths();
  std::string rules;
  for (const diagnostic_kind &k : kKinds)
    rules += std::string(rules.empty() ? "" : ",\n") + "{\"id\":" + Json(k.id) +
             ",\"shortDescription\":{\"text\":" + Json(k.description) + "},\"defaultConfiguration\":{\"level\":\"" +
             LevelName(k.level) + "\"}}";
  std::string results;
  for (const diagnostic &d : records) results += std::string(results.empty() ? "" : ",\n") + SarifResult(p, d);
  // The status that --warnings-as-errors gives still counts as a successful execution: the tool
  // did its work, and only the warnings changed the exit code.
  const bool successful = status == 0 || status == kWarningsFailStatus;
  return "{\"$schema\":\"https://json.schemastore.org/sarif-2.1.0.json\",\"version\":\"2.1.0\",\"runs\":[{\n"
         "\"tool\":{\"driver\":{\"name\":\"vhdlscan\",\"version\":\"" VHDLSCAN_VERSION
         "\",\"semanticVersion\":\"" VHDLSCAN_VERSION "\",\"rules\":[\n" +
         rules + "]}},\n\"originalUriBaseIds\":{\"DESIGN\":{\"uri\":" + Json("file://" + UriOf(p.design)) +
         "}},\n\"columnKind\":\"unicodeCodePoints\",\n\"invocations\":[{\"exitCode\":" + std::to_string(status) +
         ",\"executionSuccessful\":" + (successful ? "true" : "false") + "}],\n\"results\":[\n" + results + "]}]}\n";
}

// ---------------------------------------------------------------------------
// The cap of the text form.

struct kind_tally {
  // Stops at kShownOfOneKind; records after that raise hidden instead.
  int shown = 0;
  uint64_t hidden = 0;
  std::set<std::string> units;  // of the hidden ones
};

struct text_cap {
  // One tally for each row of kKinds, found by RuleIndex.
  std::vector<kind_tally> tally = std::vector<kind_tally>(std::size(kKinds));
  std::vector<size_t> order;  // the kinds in the order they first hid a line

  // Counts as well as answers, so it must be called once for each record, and only where a true
  // answer leads to the line being shown. With a limit of 10, the 11th record of a kind is the
  // first to get false.
  bool Shows(const diagnostic &d) {
    kind_tally &t = tally[RuleIndex(d.id)];
    if (t.shown < kShownOfOneKind) {
      ++t.shown;
      return true;
    }
    // The old value is 0 only for the first hidden line of a kind, so each kind enters order once.
    if (t.hidden++ == 0) order.push_back(RuleIndex(d.id));
    if (!d.unit.empty()) t.units.insert(d.unit);
    return false;
  }

  // Twelve lone-cr records, the last two from one unit, give "2 more of the kind lone-cr (in 1
  // unit) are not shown after its first 10". The lines are rendered directly and do not pass
  // through Tell, so they are neither counted nor kept as records.
  std::string Summary(const std::vector<bool> &silenced) const {
    if (silenced[RuleIndex("repeats-not-shown")]) return std::string();
    std::string text;
    for (size_t k : order) {
      const kind_tally &t = tally[k];
      diagnostic d;
      d.id = "repeats-not-shown";
      const std::string id = kKinds[k].id;
      d.message = std::to_string(t.hidden) + " more of the kind " + id;
      if (!t.units.empty())
        d.message += " (in " + std::to_string(t.units.size()) + (t.units.size() == 1 ? " unit)" : " units)");
      d.message +=
          " are not shown after its first " + std::to_string(kShownOfOneKind) + "; --silence=" + id + " hides them all";
      text += TextLines(d);
    }
    return text;
  }
};

// ---------------------------------------------------------------------------
// The run's diagnostics.

struct diagnostics_state {
  diagnostics_settings settings;
  // One flag for each row of kKinds, found by RuleIndex.
  std::vector<bool> silenced = std::vector<bool>(std::size(kKinds));
  bool json_stream = false;      // JSON Lines on the error stream
  text_cap stream_cap;           // of the text on the error stream
  std::vector<diagnostic> told;  // for the diagnostics file
  // While it is SIZE_MAX, FileText puts in no summaries; EndRun sets it.
  size_t summary_at = SIZE_MAX;  // the records told before the summaries
  // Set by AllowDiagnosticsFile, and cleared once the file is dropped or finished; while it is
  // false, neither EndRun nor EndDiagnostics writes the file.
  bool file_allowed = false;
  // The diagnostics file.
  staged_file out;  // its temporary, once written
  uint64_t out_size = 0;
  // True while out holds a temporary that must still be either named or given up.
  bool written = false;
  size_t written_records = 0;  // told when it was written
  // The status the file was rendered with. JSON and SARIF carry it, so another final status makes
  // the file out of date.
  int written_status = 0;
  bool out_of_memory = false;  // told
  std::string target;          // the file it stands for, links followed
  bool direct = false;         // a device or a pipe: written in place, once, at the very end
};
// Never deleted, so it can still be used while static objects are being destroyed at exit.
diagnostics_state &state = *new diagnostics_state;

// Empty text returns before MakeWayForMessage, so a summary with nothing to say leaves the error
// stream as it is.
void ToErrorStream(const std::string &text) {
  if (text.empty()) return;
  MakeWayForMessage();
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

// Renders the kept records afresh on each call, so it can be called again after more were told.
// The status matters to JSON, in its closing record, and to SARIF; the text form does not show it.
std::string FileText(int status) {
  const std::vector<diagnostic> &records = state.told;
  if (state.settings.form == kSarifForm) return SarifLog(records, status);
  std::string text;
  if (state.settings.form == kJsonForm) {
    for (const diagnostic &d : records) text += JsonLine(d) + "\n";
    char end[256];
    line_buffer b{end, sizeof end, 0};
    PutRunEnd(&b, status);
    return text + std::string(end, b.len) + "\n";
  }
  // A cap of its own, not stream_cap, which has already counted these records: sharing it would
  // hide lines here that the file should show.
  text_cap cap;
  // Runs one step past the last record so that summaries due at the very end are still written.
  // With 30 records at EndRun and 2 told later, the summaries come at i = 30, before the first of
  // the 2.
  for (size_t i = 0; i <= records.size(); ++i) {
    if (i == state.summary_at) text += cap.Summary(state.silenced);
    if (i < records.size() && cap.Shows(records[i])) text += TextLines(records[i]);
  }
  return text;
}

// The file a name leads to, links followed: where the diagnostics file is
// written, so that a link stays a link.
std::string LinkTarget(const std::string &name) {
  std::string p = name;
  // The bound ends the walk when links lead in a circle.
  for (int hops = 0; hops < 40; ++hops) {
    char target[PATH_MAX];
    // readlink adds no NUL and cuts a long target without a word, so a result that fills the
    // buffer may be cut and is not followed. It fails on a plain file and on a missing name, so a
    // link to a file not yet made gives that file's name.
    const ssize_t n = readlink(p.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) break;  // no link
    std::string next(target, static_cast<size_t>(n));
    if (next[0] != '/') {
      // A relative target counts from the link's own folder: "out/log" leading to "../all.json"
      // becomes "out/../all.json".
      const size_t slash = p.find_last_of('/');
      if (slash != std::string::npos) next.insert(0, p.substr(0, slash + 1));
    }
    p = std::move(next);
  }
  return p;
}

// "a/b.json" gives "a", "b.json" gives ".", and "/b.json" gives "/".
std::string FolderOf(const std::string &path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Writes the file to a temporary of its folder (an unnamed one where the
// file system has them), which takes the file's name at the very end.  0,
// or the errno.
int WriteTemporary(int status) {
  // EndDiagnostics may write the file a second time; the first temporary goes before its record in
  // out is overwritten.
  if (state.written) GiveUpTemporary(&state.out, state.out_size);
  state.written = false;
  state.out = staged_file();
  state.out_size = 0;
  struct stat st;
  // The permission bits of the file to be replaced are handed on to its successor; 0 stands for no
  // such file.
  const mode_t mode = stat(state.target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  if (int error = TakeTemporary(&state.out, FolderOf(state.target), mode, 0)) return error;
  // Set before any text is written, so that after a failure further down DropDiagnosticsFile still
  // gives the temporary up.
  state.written = true;
  state.written_records = state.told.size();
  state.written_status = status;
  // The stream gets a duplicate descriptor, so closing it leaves the one in out open for
  // NameTemporary.
  const int fd = dup(state.out.fd);
  text_stream *s = fd < 0 ? nullptr : WrapTextFd(fd, "w", state.target.c_str());
  // A return of 0 would mean success, so an errno that was not set becomes EIO.
  if (!s) return errno ? errno : EIO;
  const std::string text = FileText(status);
  int error = WriteText(s, text.data(), text.size()) != 0 ? StreamError(s) : 0;
  state.out_size = WrittenSize(s);
  // The close may be where a write error first shows, so its result counts too; an earlier error
  // takes precedence.
  const int closed = CloseTextStream(s);
  return error ? error : closed;
}

// A device or pipe must be written under its own name, since a temporary renamed over it would
// replace it. What has been sent can't be taken back, so EndRun leaves this to EndDiagnostics,
// when the status is final.
int WriteDirect(int status) {
  text_stream *s = OpenTextStream(state.target.c_str(), "wt");
  if (!s) return errno ? errno : EIO;
  const std::string text = FileText(status);
  int error = WriteText(s, text.data(), text.size()) != 0 ? StreamError(s) : 0;
  const int closed = CloseTextStream(s);
  return error ? error : closed;
}

// Goes through Tell, so the failure reaches the error stream and the error count. Callers drop the
// file first.
void CannotWriteFile(int error) {
  Tell("write-failed", "cannot write " + state.settings.file + ": " + strerror(error ? error : EIO));
}

}  // namespace

void SetUpDiagnostics(const diagnostics_settings &s) {
  state.settings = s;
  // Ids without a row are passed over here.
  for (const std::string &id : s.silenced)
    if (const diagnostic_kind *k = FindDiagnosticKind(id)) state.silenced[static_cast<size_t>(k - kKinds)] = true;
  // With a diagnostics file the chosen form goes to the file, and the error stream stays text.
  state.json_stream = s.form == kJsonForm && s.file.empty();
  json_on_error_stream = state.json_stream ? 1 : 0;
}

void Tell(diagnostic d) {
  // Comes before the count, so a silenced warning does not make --warnings-as-errors fail the run.
  if (state.silenced[RuleIndex(d.id)]) return;
  const int level = LevelOf(d.id);
  // Counted before the cap is asked: a warning whose line is hidden still counts.
  told_records[level] = told_records[level] + 1;
  if (state.json_stream)
    ToErrorStream(JsonLine(d) + "\n");
  else if (state.stream_cap.Shows(d))
    ToErrorStream(TextLines(d));
  // Must stay last, as the move empties the record. Lines the cap hid are kept too, so a JSON or
  // SARIF file lists them in full.
  if (!state.settings.file.empty()) state.told.push_back(std::move(d));
}

void Tell(const char *id, std::string message) {
  diagnostic d;
  d.id = id;
  d.message = std::move(message);
  Tell(std::move(d));
}

void TellAbout(const char *id, std::string file, std::string message) {
  diagnostic d;
  d.id = id;
  d.file = std::move(file);
  d.message = std::move(message);
  Tell(std::move(d));
}

void TellOutOfMemory(void) {
  // Nothing here allocates: the message fits in the string itself, and the
  // line is put together in a fixed buffer.
  diagnostic d;
  d.id = "out-of-memory";
  d.message = "out of memory";
  // Tells EndOutOfMemory that the message has been given, so that it is not told twice.
  state.out_of_memory = true;
  if (state.json_stream || state.stream_cap.Shows(d)) {
    MakeWayForMessage();
    WriteErrorLine(d.id, "out of memory");
  } else {
    // The cap hid the line and WriteErrorLine was not called, so the error is counted here.
    told_records[kLevelError] = told_records[kLevelError] + 1;
  }
  if (state.settings.file.empty()) return;
  try {
    state.told.push_back(std::move(d));
  } catch (const std::bad_alloc &) {
    // The file can't be had without memory: it is dropped with the rest.
  }
}

void AllowDiagnosticsFile(void) { state.file_allowed = !state.settings.file.empty(); }

namespace {

// The diagnostics file can't be written: none is left under its name, not
// even an earlier run's, which would look like this run's.
void DropDiagnosticsFile(void) {
  if (state.written) GiveUpTemporary(&state.out, state.out_size);
  state.written = false;
  state.file_allowed = false;
  struct stat st;
  // Only a regular file is removed. lstat does not follow a link, so a link still standing at the
  // target is left alone, and so is a device or a pipe.
  if (!state.direct && !state.target.empty() && lstat(state.target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    unlink(state.target.c_str());
}

// Memory ran out while the run ended: the file goes, and the run fails.
int EndOutOfMemory(int status) {
  DropDiagnosticsFile();
  if (!state.out_of_memory) TellOutOfMemory();
  // Success and the warnings status become 2; a run that had already failed keeps its own status.
  return status == 0 || status == kWarningsFailStatus ? 2 : status;
}

}  // namespace

// Call it once the run's outcome is known, and EndDiagnostics after it: the file has no name until
// then. The status can change here, so the caller must go on with the one returned.
int EndRun(int status) {
  try {
    // Only a run that otherwise succeeded is turned into a failure; any other status stands.
    if (status == 0 && state.settings.warnings_as_errors && told_records[kLevelWarning] > 0) {
      const int warnings = told_records[kLevelWarning];
      Tell("warnings-as-errors",
           "the run gave " + std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
               ", and --warnings-as-errors ends it with status " + std::to_string(kWarningsFailStatus));
      status = kWarningsFailStatus;
    }
    if (!state.json_stream) ToErrorStream(state.stream_cap.Summary(state.silenced));
    // Taken after the warnings-as-errors record, so that in the file, as on the error stream, the
    // summaries follow it.
    state.summary_at = state.told.size();
    if (!state.file_allowed) return status;
    state.target = LinkTarget(state.settings.file);
    struct stat st;
    state.direct = stat(state.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (state.direct) return status;
    if (int error = WriteTemporary(status)) {
      if (error == ENOMEM) return EndOutOfMemory(status);
      // Dropping also clears file_allowed, so EndDiagnostics does not try the file again.
      DropDiagnosticsFile();
      CannotWriteFile(error);
      return status ? status : 1;
    }
  } catch (const std::bad_alloc &) {
    return EndOutOfMemory(status);
  }
  return status;
}

int EndDiagnostics(int status) {
  try {
    if (state.file_allowed) {
      int error = 0;
      if (state.direct) {
        error = WriteDirect(status);
      } else {
        // If EndRun wrote 30 records and 31 are kept now, or the final status differs, the
        // temporary is out of date and is made again before it gets its name.
        if (state.told.size() != state.written_records || state.written_status != status)
          error = WriteTemporary(status);
        if (!error) error = NameTemporary(&state.out, state.target, true);
        // The temporary now bears the file's name; with written still true, a later drop would
        // give it up.
        if (!error) state.written = false;
        // The file it replaced, kept as a spare by the exchange of names.
        ReleaseSpares();
      }
      if (error == ENOMEM) {
        status = EndOutOfMemory(status);
      } else if (error) {
        DropDiagnosticsFile();
        CannotWriteFile(error);
        // A status that already tells of a failure is kept.
        if (status == 0) status = 1;
      }
      state.file_allowed = false;
    }
  } catch (const std::bad_alloc &) {
    status = EndOutOfMemory(status);
  }
  // Comes after all work on the file, so the closing record carries the final status and is the
  // last line of the JSON stream.
  if (state.json_stream) {
    char end[256];
    // The buffer is declared one byte short, which keeps room for the line end added after the
    // record.
    line_buffer b{end, sizeof end - 1, 0};
    PutRunEnd(&b, status);
    end[b.len++] = '\n';
    MakeWayForMessage();
    fwrite(end, 1, b.len, stderr);
    fflush(stderr);
  }
  return status;
}

void ListDiagnostics(void) {
  // A first pass finds the longest id, so that the levels line up in one column whatever the table
  // holds.
  size_t width = 0;
  for (const diagnostic_kind &k : kKinds) width = std::max(width, strlen(k.id));
  for (const diagnostic_kind &k : kKinds)
    printf("%-*s  %-7s  %s\n", static_cast<int>(width), k.id, LevelName(k.level), k.description);
}
