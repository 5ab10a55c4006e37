#include "driver/design_notes.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <string_view>

#include "clean/filter.h"
#include "driver/notes.h"
#include "registry/fold.h"

namespace {

std::string Folded(std::string_view s) {
  std::string out(s);
  // The inner cast keeps bytes above 0x7F from reaching FoldAscii as negative numbers where char
  // is signed.
  for (char &c : out) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  return out;
}

// A name with each of its digits as 0, folded.
std::string Digitless(std::string_view s) {
  // "U12" and "u07" both give "u00", while "u1" gives "u0": the count of digits still tells names
  // apart.
  std::string out = Folded(s);
  for (char &c : out)
    if (c >= '0' && c <= '9') c = '0';
  return out;
}

// The edit distance of two texts (insertions, deletions, substitutions).
size_t Distance(std::string_view a, std::string_view b) {
  // One row of the distance table is enough. After round i, row[j] is the distance between the
  // first i characters of `a` and the first j of `b`; the starting row is j insertions into an
  // empty text.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Keeps the previous round's value one column to the left, which the row itself has
    // overwritten by the time a substitution needs it.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The names in a folder; none when it can't be read.
std::vector<std::string> Names(const std::string &folder) {
  std::vector<std::string> names;
  DIR *dir = opendir(folder.c_str());
  // A folder that can't be opened gives an empty list, so the caller finds no candidate and prints
  // nothing.
  if (!dir) return names;
  while (const dirent *entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  // readdir promises no order. Sorting makes the hint chosen among several fitting names the same
  // on each run.
  std::sort(names.begin(), names.end());
  return names;
}

// "2nd", "3rd", "11th", ...
std::string Ordinal(int n) {
  // The tens are tested before the ones: 12 gives "12th" and 111 "111th", but 22 gives "22nd".
  const int tens = n % 100, ones = n % 10;
  const char *suffix = (tens >= 11 && tens <= 13) ? "th"
                       : ones == 1                ? "st"
                       : ones == 2                ? "nd"
                       : ones == 3                ? "rd"
                                                  : "th";
  return std::to_string(n) + suffix;
}

// What every line mark of a unit does, from each region state: the name
// stands in each of them, cut as the scanner cuts it.
line_mark_effect MarkEffect(const std::string &root) {
  const std::string name = root + ".vhd";
  return LineMarkEffect(name.data(), std::min(name.size(), kNameBuffer - 1));
}

void NameNote(const file_plan &u) {
  const line_mark_effect m = MarkEffect(u.line->root);
  const int opens = m.leads_to[kOutsideRegion];
  const bool closes_vorum = m.leads_to[kVorumRegion] == kOutsideRegion;
  const bool closes_synopsys = m.leads_to[kSynopsysRegion] == kOutsideRegion;
  if (opens == kOutsideRegion && !closes_vorum && !closes_synopsys) return;
  const std::string &root = u.line->root;
  std::string text = "the unit name " + Shown(root) + " holds ";
  if (opens != kOutsideRegion && m.leads_to[opens] == kOutsideRegion) {
    text += opens == kVorumRegion ? "'vorum_t_off' and 'vorum_t_on'" : "'synopsys', 'translate_off' and 'translate_on'";
    text += ", and so does each of its line marks: they open and close translate-off regions in turn, and " +
            Shown(u.lex) + " leaves out every other line of the unit";
  } else if (opens != kOutsideRegion) {
    text += opens == kVorumRegion ? "'vorum_t_off'" : "'synopsys' and 'translate_off'";
    text += ", and so does each of its line marks: the first opens a translate-off region, and " + Shown(u.lex) +
            " leaves out the unit from its first line end on";
  } else {
    text += closes_vorum ? "'vorum_t_on'" : "'synopsys' and 'translate_on'";
    text +=
        ", and so does each of its line marks: each closes the translate-off region open before it, so a region that "
        "a pragma comment opens ends at the next line end";
  }
  ListNote("unit-name-pragma", *u.line, text);
}

}  // namespace

void PrepareDesignNotes(design_notes *d, const run_plan &plan) {
  const size_t units = plan.units.size();
  d->first.assign(units, 0);
  d->listing.assign(units, 1);
  d->next = 0;
  std::map<file_id, size_t> by_stream;
  std::map<std::string, size_t> by_name;  // a stream whose folder can't be found
  for (size_t i = 0; i < units; ++i) {
    const file_plan &u = plan.units[i];
    file_id id;
    struct stat st;
    size_t first;
    if (ResolveFile(u.rdr, &id, &st))
      first = by_stream.emplace(id, i).first->second;
    else
      first = by_name.emplace(u.rdr, i).first->second;
    d->first[i] = first;
    if (first != i) d->listing[i] = ++d->listing[first];
  }
}

void UnitListNotes(design_notes *d, const run_plan &plan, size_t i) {
  if (i < d->next || i >= d->first.size()) return;
  d->next = i + 1;
  const file_plan &u = plan.units[i];
  if (d->first[i] != i) {
    const file_plan &first = plan.units[d->first[i]];
    std::string again = "unit " + Shown(u.line->root) + " is listed again";
    if (d->listing[i] > 2) again += ", for the " + Ordinal(d->listing[i]) + " time";
    diagnostic r = ListRecord("unit-listed-again", *u.line,
                              again + ": its source " + Shown(u.source) + " is scanned again, and " + Shown(u.rdr) +
                                  " and " + Shown(u.lex) + " are written afresh");
    r.count = static_cast<uint64_t>(d->listing[i]);
    r.related.push_back(
        {"design.dgn", first.line->number, 0, 0, "unit " + Shown(first.line->root) + " is first listed here", true});
    Tell(std::move(r));
  }
  NameNote(u);
}

namespace {

// The design-list line without its line end and its leading and trailing blanks.
std::string TrimmedLine(const list_line &l) {
  std::string line = l.text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  const size_t begin = line.find_first_not_of(" \t");
  const size_t end = line.find_last_not_of(" \t");
  return begin == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
}

// A line that is an absolute path; told alone, as no other hint fits it.
bool AbsolutePathHint(const list_line &l, const std::string &trimmed) {
  const bool absolute =
      !trimmed.empty() && (trimmed[0] == '/' || (trimmed.size() >= 3 && IsLetterByte(trimmed[0]) && trimmed[1] == ':' &&
                                                 (trimmed[2] == '\\' || trimmed[2] == '/')));
  if (!absolute) return false;
  std::string text =
      "the line is an absolute path, but a source is always read as ../NAME.vhd, from the folder above "
      "the work directory";
  // A source under that folder can be listed by its path from there.
  char parent[PATH_MAX], file[PATH_MAX];
  if (trimmed[0] == '/' && IsFile(trimmed) && realpath("..", parent) && realpath(trimmed.c_str(), file)) {
    const std::string folder = std::string(parent) + "/", resolved = file;
    if (resolved.compare(0, folder.size(), folder) == 0)
      text += ": list it as '" + Shown(resolved.substr(folder.size())) + "'";
  }
  ListNote("list-absolute-path", l, text);
  return true;
}

// A source beside design.dgn, in place of its parent.
void WorkDirHint(const list_line &l, const std::string &trimmed) {
  for (const std::string &name : {l.root + ".vhd", trimmed}) {
    if (name.empty() || !IsFile(name)) continue;
    ListNote("source-in-work-dir", l,
             Shown(name) +
                 " lies in the work directory, beside design.dgn: sources are read from the folder above it, "
                 "as ../" +
                 Shown(name));
    return;
  }
}

// The folder a source is sought in: the unit name's folder part under the
// parent of the work directory, and the names it holds.
struct sought_source {
  std::string dir;   // the unit name's folder part, "" or ending in '/'
  std::string stem;  // the rest of the unit name
  std::vector<std::string> names;
};

sought_source SoughtSource(const std::string &root) {
  sought_source s;
  const size_t slash = root.rfind('/');
  s.dir = slash == std::string::npos ? std::string() : root.substr(0, slash + 1);
  s.stem = root.substr(s.dir.size());
  s.names = Names("../" + s.dir);
  return s;
}

// A source of another letter case in the folder it is sought in.
bool LetterCaseHint(const list_line &l, const sought_source &s) {
  const std::string wanted = Folded(s.stem + ".vhd");
  for (const std::string &name : s.names) {
    if (Folded(name) != wanted || name == s.stem + ".vhd") continue;  // the source sought itself
    ListNote("source-letter-case", l,
             "../" + Shown(s.dir + name) + " exists: names are matched in their exact letter case; list it as '" +
                 Shown(s.dir + name) + "'");
    return true;
  }
  return false;
}

// A near name: one or two edits away (one for a short name), and not one
// that differs in its digits alone, as numbered units do (u1, u2).
void NearNameHint(const list_line &l, const sought_source &s) {
  if (s.stem.size() < 3) return;
  const size_t most = s.stem.size() <= 5 ? 1 : 2;
  const std::string *nearest = nullptr;
  size_t best = most + 1;
  for (const std::string &name : s.names) {
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".vhd") != 0) continue;
    const std::string other = name.substr(0, name.size() - 4);
    if (Digitless(other) == Digitless(s.stem)) continue;
    const size_t distance = Distance(Folded(s.stem), Folded(other));
    if (distance > 0 && distance < best) {
      best = distance;
      nearest = &name;
    }
  }
  if (nearest)
    ListNote("source-near-name", l,
             "../" + Shown(s.dir + *nearest) + " exists, a near name: list it as '" + Shown(s.dir + *nearest) +
                 "' if it is the one meant");
}

}  // namespace

void MissingSourceHints(const list_line &l, bool meant_said) {
  const std::string trimmed = TrimmedLine(l);
  if (AbsolutePathHint(l, trimmed)) return;
  WorkDirHint(l, trimmed);
  if (meant_said) return;
  const sought_source s = SoughtSource(l.root);
  if (LetterCaseHint(l, s)) return;
  NearNameHint(l, s);
}

void WholeListNotes(const std::vector<list_line> &lines, const run_plan &plan) {
  if (plan.units.empty()) {
    TellAbout("list-empty", "design.dgn",
              lines.empty() ? "design.dgn is empty: no unit is scanned, and the tables hold the predefined names alone"
                            : "design.dgn names no unit: no unit is scanned, and the tables hold the predefined "
                              "names alone");
    return;
  }
  std::vector<const file_plan *> missing;
  for (const file_plan &u : plan.units) {
    struct stat st;
    if (u.source.size() < kNameBuffer && stat(u.source.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
      missing.push_back(&u);
  }
  // One missing source is told when its unit is reached, as it always is.
  if (missing.size() < 2) return;
  for (size_t k = 0; k < missing.size(); ++k)
    ListNote("sources-missing", *missing[k]->line,
             "the source " + Shown(missing[k]->source) + " does not exist (the " + Ordinal(static_cast<int>(k + 1)) +
                 " of " + std::to_string(missing.size()) +
                 " listed sources that do not exist: the run stops at the first)");
}
