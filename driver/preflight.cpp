#include "driver/preflight.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "driver/diagnostics.h"

namespace {

// The folder part of a path ("." for a bare name) and its last name.
std::string FolderOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}
std::string LeafOf(const std::string &path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Folders looked up once a run: most outputs lie in the work directory.
std::map<std::string, struct stat> &folders = *new std::map<std::string, struct stat>;

bool FolderStatus(const std::string &folder, struct stat *st) {
  auto it = folders.find(folder);
  if (it != folders.end()) {
    *st = it->second;
    return true;
  }
  if (stat(folder.c_str(), st) != 0 || !S_ISDIR(st->st_mode)) return false;
  folders.emplace(folder, *st);
  return true;
}

}  // namespace

bool ResolveFile(const std::string &path, file_id *id, struct stat *st, struct stat *own) {
  if (own && lstat(path.c_str(), own) != 0) own->st_mode = 0;
  const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd >= 0) {
    const bool found = fstat(fd, st) == 0;
    close(fd);
    if (found) *id = {st->st_dev, st->st_ino, std::string()};
    return found;
  }
  if (errno != ENOENT) return false;
  // Nothing there yet: the file is known by the folder it would be made in
  // and its name there, at the end of the links that lead to it.
  std::string p = path;
  constexpr int kLinksFollowed = 40;  // as many as the kernel follows
  for (int links = 0;; ++links) {
    if (lstat(p.c_str(), st) != 0) {
      if (errno != ENOENT) return false;
      struct stat folder;
      if (!FolderStatus(FolderOf(p), &folder)) return false;
      *id = {folder.st_dev, folder.st_ino, LeafOf(p)};
      st->st_mode = 0;
      return true;
    }
    if (!S_ISLNK(st->st_mode) || links == kLinksFollowed) return false;
    char target[PATH_MAX];
    ssize_t n = readlink(p.c_str(), target, sizeof target);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return false;
    std::string next(target, static_cast<size_t>(n));
    if (next[0] != '/') next.insert(0, FolderOf(p) + "/");
    p = next;
  }
}

namespace {

// What a file is to the run.
struct role {
  std::string what;  // "the identifier file", "unit top's source", ...
  std::string name;  // as the run spells it
  int stream = -1;   // 0 a raw token stream, 1 a token stream, 2 token positions; -1 anything else
  file_id source;    // of a unit's stream: the unit's source
  bool has_source = false;
  std::string source_name;  // and its path as the design list gives it
};

role Named(std::string what, std::string name) {
  role r;
  r.what = std::move(what);
  r.name = std::move(name);
  return r;
}

role StreamOf(const std::string &root, int stream, std::string name, const file_plan &u, const file_id &source,
              bool has_source) {
  const char *what = stream == 0 ? "'s raw token stream" : stream == 1 ? "'s token stream" : "'s token positions";
  role r = Named("unit " + root + what, std::move(name));
  r.stream = stream;
  r.source = source;
  r.has_source = has_source;
  r.source_name = u.source;
  return r;
}

std::string Describe(const role &r) { return r.what + " " + r.name; }

std::string ClashText(const role &out, const role &other) {
  std::string text = Describe(out) + " is also " + other.what;
  if (other.name != out.name) text += " " + other.name;
  return text;
}

struct guard {
  std::map<file_id, role> inputs, outputs;
  run_failure clash;
  bool again = false;  // an output was an earlier unit's stream, written afresh

  void Input(const std::string &path, role r) {
    file_id id;
    struct stat st;
    if (!ResolveFile(path, &id, &st)) return;
    Noted(id, st, std::move(r));
  }

  // An input found; an existing one is also noted for the checks of the
  // outputs as they are opened.
  void Noted(const file_id &id, const struct stat &st, role r) {
    if (st.st_mode != 0) NoteRunInput(st, r.what + " " + r.name);
    inputs.emplace(id, std::move(r));
  }

  // Checks an output and keeps it; `*st` receives what it is, `*own` what
  // its name is, `*id` (where given) the file.  False when its folder can't
  // be found.
  bool Output(const std::string &path, role r, struct stat *st, struct stat *own, file_id *id_found = nullptr) {
    st->st_mode = 0;
    own->st_mode = 0;
    again = false;
    file_id found;
    if (!ResolveFile(path, &found, st, own)) return false;
    if (id_found) *id_found = found;
    const file_id *id = &found;
    // A device or a folder is overwritten by nothing: writing it fails, or
    // goes where the device sends it.
    if (clash || S_ISCHR(st->st_mode) || S_ISDIR(st->st_mode)) return true;
    if (auto in = inputs.find(*id); in != inputs.end()) {
      clash = FailureWithReason(kClash, path, ClashText(r, in->second));
      clash.id = "output-is-input";
      return true;
    }
    auto out = outputs.find(*id);
    if (out == outputs.end()) {
      outputs.emplace(*id, std::move(r));
      return true;
    }
    // A unit listed twice writes its streams afresh: the same source,
    // found as one file or, where it can't be looked up (a name too long,
    // say), spelt alike.
    const role &earlier = out->second;
    const bool same_source =
        r.has_source && earlier.has_source ? r.source == earlier.source : r.source_name == earlier.source_name;
    const bool listed_again = r.stream >= 0 && r.stream == earlier.stream && same_source;
    again = again || listed_again;
    // Of two outputs, the one the run would write first is named first.
    if (!listed_again) {
      clash = FailureWithReason(kClash, path, ClashText(earlier, r));
      clash.id = "output-is-output";
    }
    return true;
  }
};

// How a stream goes again when its unit fails: the name of a regular file
// (or of the file the run creates) is removed; for a name that is a link,
// the file it leads to is emptied; a device or a pipe is left as it is.
removal RemovalOf(const struct stat &own, const struct stat &st) {
  if (own.st_mode == 0 || S_ISREG(own.st_mode)) return kRemoveName;
  if (S_ISLNK(own.st_mode) && (st.st_mode == 0 || S_ISREG(st.st_mode))) return kEmptyTarget;
  return kLeaveAlone;
}

// How a stream is written in its turn, from what its name holds.  A new one
// is created; a plain file of ours with one name that may be written is
// rewritten, moved aside while it differs; anything else is written in place
// through its name.  The first two may be staged ahead of their turn.
stream_plan PlanStream(const std::string &path, bool found, const struct stat &own, const struct stat &st) {
  stream_plan p;
  p.how = RemovalOf(own, st);
  if (!found) {
    p.way = kInPlace;  // its folder can't be found: opening it fails
    return p;
  }
  if (own.st_mode == 0) {
    p.stageable = true;
    return p;
  }
  if (S_ISREG(own.st_mode) && own.st_nlink == 1 && own.st_uid == geteuid() &&
      faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) {
    p.way = kRewrite;
    p.mode = own.st_mode & 07777;
    p.stageable = true;
    return p;
  }
  p.way = kInPlace;
  p.follow = S_ISLNK(own.st_mode);
  return p;
}

// Whether a unit's name leads out of the work directory: a name from the
// root, or one whose ".." climb above where it begins.
bool LeadsOut(const std::string &root) {
  if (!root.empty() && root[0] == '/') return true;
  int depth = 0;
  for (size_t at = 0; at <= root.size();) {
    size_t slash = root.find('/', at);
    if (slash == std::string::npos) slash = root.size();
    const std::string part = root.substr(at, slash - at);
    if (part == "..") {
      if (--depth < 0) return true;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    at = slash + 1;
  }
  return false;
}

}  // namespace

run_failure PlanRun(const std::vector<list_line> &lines, const char *ids, const char *consts, const char *depfile,
                    run_plan *plan, const char *diagnostics) {
  folders.clear();
  guard g;
  g.Input("design.dgn", Named("the design list", "design.dgn"));
  g.Input("../last.no", Named("the last-number file", "../last.no"));
  g.Input("../syslib/last.no", Named("the last-number file", "../syslib/last.no"));
  for (const list_line &l : lines) {
    if (!l.unit) continue;
    file_plan u;
    u.line = &l;
    u.source = "../" + l.root + ".vhd";
    u.rdr = l.root + ".rdr";
    u.lex = l.root + ".lex";
    if (plan->tokens) u.tokens = l.root + ".tokens.jsonl";
    plan->units.push_back(std::move(u));
  }
  std::vector<file_id> sources(plan->units.size());
  std::vector<bool> have_source(plan->units.size());
  std::vector<struct stat> source_status(plan->units.size());
  for (size_t i = 0; i < plan->units.size(); ++i) {
    file_plan &u = plan->units[i];
    if (u.source.size() >= kNameBuffer) continue;  // never opened
    have_source[i] = ResolveFile(u.source, &sources[i], &source_status[i]);
    if (have_source[i]) g.Noted(sources[i], source_status[i], Named("unit " + u.line->root + "'s source", u.source));
  }

  struct stat st, own;
  g.Output(ids, Named("the identifier file", ids), &st, &own);
  plan->table_link[0] = S_ISLNK(own.st_mode);
  g.Output(consts, Named("the constant file", consts), &st, &own);
  plan->table_link[1] = S_ISLNK(own.st_mode);
  if (depfile) {
    g.Output(depfile, Named("the dependency file", depfile), &st, &own);
    plan->depfile_link = S_ISLNK(own.st_mode);
  }
  // The units that write each stream's file, by the files each unit's
  // streams are.
  std::map<file_id, int> writers;
  std::vector<std::array<file_id, 2>> stream_ids;
  for (size_t i = 0; i < plan->units.size() && !g.clash; ++i) {
    file_plan &u = plan->units[i];
    // A source whose path is too long is never opened: the run ends at its
    // unit, and writes nothing of it or of the units after it.
    if (u.source.size() >= kNameBuffer) break;
    const std::string &root = u.line->root;
    struct stat rdr_st, lex_st, rdr_own, lex_own;
    g.again = false;
    file_id rdr_id, lex_id;
    const bool rdr_found =
        g.Output(u.rdr, StreamOf(root, 0, u.rdr, u, sources[i], have_source[i]), &rdr_st, &rdr_own, &rdr_id);
    const bool lex_found =
        g.Output(u.lex, StreamOf(root, 1, u.lex, u, sources[i], have_source[i]), &lex_st, &lex_own, &lex_id);
    struct stat tokens_st, tokens_own;
    const bool tokens_found =
        u.tokens.empty() ||
        g.Output(u.tokens, StreamOf(root, 2, u.tokens, u, sources[i], have_source[i]), &tokens_st, &tokens_own);
    if (g.clash) break;
    u.written_before = g.again;
    u.source_regular = have_source[i] && S_ISREG(source_status[i].st_mode);
    if (u.source_regular) {
      u.source_size = static_cast<uint64_t>(source_status[i].st_size);
      plan->source_bytes += u.source_size;
    }
    u.streams[0] = PlanStream(u.rdr, rdr_found, rdr_own, rdr_st);
    u.streams[1] = PlanStream(u.lex, lex_found, lex_own, lex_st);
    if (!u.tokens.empty()) u.streams[2] = PlanStream(u.tokens, tokens_found, tokens_own, tokens_st);
    if (rdr_found) ++writers[rdr_id];
    if (lex_found) ++writers[lex_id];
    stream_ids.push_back({rdr_found ? rdr_id : file_id{}, lex_found ? lex_id : file_id{}});
    if (LeadsOut(root)) {
      diagnostic d;
      d.id = "streams-outside-work-dir";
      d.file = "design.dgn";
      d.line = u.line->number;
      d.unit = root;
      d.message = "unit " + root + " writes its streams outside the work directory: " + u.rdr + ", " + u.lex;
      Tell(std::move(d));
    }
  }
  if (diagnostics && !g.clash) g.Output(diagnostics, Named("the diagnostics file", diagnostics), &st, &own);
  // A file that several units write (a unit listed twice) may still be
  // compared by a later unit when an earlier one replaces it.
  for (size_t i = 0; i < stream_ids.size(); ++i)
    for (int k = 0; k < 2; ++k) plan->units[i].streams[k].repeated = writers[stream_ids[i][k]] > 1;
  folders.clear();
  return g.clash;
}

void PlanAhead(run_plan *plan) {
  for (file_plan &u : plan->units)
    u.ahead = u.source_regular && u.streams[0].stageable && u.streams[1].stageable &&
              (u.tokens.empty() || u.streams[2].stageable) && !u.written_before;
}

void PrepareStream(output_stream *f, const file_plan &u, int k, bool ahead) {
  const stream_plan &p = u.streams[k];
  f->name = k == 0 ? u.rdr : k == 1 ? u.lex : u.tokens;
  f->way = ahead ? kStage : p.way;
  f->follow = p.follow;
  f->mode = p.mode;
  f->how = p.how;
  f->ahead = ahead;
  f->repeated = p.repeated;
}
