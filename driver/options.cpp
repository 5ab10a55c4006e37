/*
 * Turns the argument list into a filled run_options, or into an exit status when the run ends
 * here. One pass over the arguments stores names, flags and values as they come. A mistake is
 * recorded rather than told, because the form its message must take may be set by a later
 * argument. After the pass the diagnostics are set up first, and only then is the recorded error
 * told or the help, version or list printed. A usage error takes precedence over those three when
 * it stands before them on the command line.
 */
#include "driver/options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#ifndef VHDLSCAN_VERSION
#error "VHDLSCAN_VERSION is set by the build from the project's version"
#endif

namespace {

// The manual page says the same at length; a test holds the two together.
// The usage (kUsage) comes first.
const char kHelp[] =
    "%s [--jobs N] [--keep-unchanged] [--depfile FILE] [--diagnostics-format=FORMAT]\n"
    "    [--diagnostics-file=FILE] [--silence=ID[,ID...]] [--warnings-as-errors]\n"
    "    [--regions] [--tokens] <id file name> <constant file name>\n"
    "%s --help | --version | --list-diagnostics\n"
    "\n"
    "Scans the VHDL design of the current work directory.  Reads design.dgn (one\n"
    "source a line, named NAME.vhd), every source ../NAME.vhd and the numbering\n"
    "base ../last.no (else ../syslib/last.no).  Writes for every unit NAME.rdr (the\n"
    "raw token stream) and NAME.lex (without translate-off regions), and over the\n"
    "whole run the identifier file and the constant file named on the command\n"
    "line, all in DOS text form.  Every output gets this run's bytes and time on\n"
    "each run.\n"
    "\n"
    "Options, before the first name or between the two (arguments after the second\n"
    "name are ignored):\n"
    "  -j N, -jN, --jobs N, --jobs=N\n"
    "                 scan with N threads, N being 1 or more (default: as many as\n"
    "                 the cores keep busy, up to 8, and 1 for a design of small\n"
    "                 units); the outputs are the same for any N\n"
    "  --keep-unchanged\n"
    "                 leave an output whose bytes would not change as it is (its\n"
    "                 time too); without it every output gets the run's time\n"
    "  --depfile FILE, --depfile=FILE\n"
    "                 when the run succeeds, write FILE: a make rule whose targets\n"
    "                 are the outputs and whose prerequisites are the files read\n"
    "  --diagnostics-format=FORMAT\n"
    "                 the form of the warnings, notes and errors: text (the\n"
    "                 default), json (JSON Lines) or sarif (SARIF 2.1.0, in the\n"
    "                 diagnostics file); json without a diagnostics file replaces\n"
    "                 the text on the error stream\n"
    "  --diagnostics-file=FILE\n"
    "                 write them to FILE as well, in that form\n"
    "  --silence=ID[,ID...]\n"
    "                 tell no warning or note of these ids\n"
    "  --warnings-as-errors\n"
    "                 a run that gave a warning ends with status 3\n"
    "  --regions      note each translate-off region left out of a token stream\n"
    "  --list-diagnostics\n"
    "                 list every message id, its level and what it tells, and exit\n"
    "  --tokens       also write for every unit NAME.tokens.jsonl: each token's\n"
    "                 place in the source (offset, line, column), one JSON record\n"
    "                 a line\n"
    "  -h, --help     print this summary and exit\n"
    "      --version  print the program's name and version and exit\n"
    "  --             end the options: the arguments after it are file names\n"
    "A lone - is a file name, not standard input.  Every option that takes a value\n"
    "takes it after '=' or as the next argument.\n"
    "\n"
    "Exit status: 0 every unit scanned, or --help, --version or --list-diagnostics;\n"
    "1 a usage error, an unknown option, a bad number of threads, a file that can't\n"
    "be opened or created, an output that would overwrite an input, or a failed\n"
    "write; 2 a file that can't be read, exhausted memory, or a failure of the\n"
    "scanner engine; 3 a warning under --warnings-as-errors; 255 a corrupt\n"
    "last-number file; 128+N interrupted by the signal N.\n"
    "\n"
    "More in the manual page (man vhdlscan): the design directory, every message\n"
    "and its id, the numbering.  The formats guide formats.md explains every line\n"
    "and field of the outputs.  It is installed in share/doc/vhdlscan/ under the\n"
    "installation prefix (/usr for the Debian package); the source tree has it in\n"
    "docs/.\n";

// The first usage error of a command line, told once the diagnostics' form
// is known.
struct usage_error {
  // Null means no error so far; the other two fields count only once this is set.
  const char *id = nullptr;
  std::string message;
  bool hint = true;  // followed by the note that --help lists the options
};

// Records a usage error without printing it. The first one wins: later calls return at once, so
// parsing can carry on after a mistake without losing what went wrong first.
void Fail(usage_error *e, const char *id, std::string message, bool hint = true) {
  if (e->id) return;
  e->id = id;
  e->message = std::move(message);
  e->hint = hint;
}

// A number of threads: 1 or more.
bool ParseJobs(const char *text, int *jobs) {
  // strtol would skip leading blanks and accept a sign, so the first character has to be a digit.
  // This also turns away an empty text.
  if (!text || *text < '0' || *text > '9') return false;
  // strtol sets errno when the number overflows but doesn't clear it on success, so an old value
  // would make a good number fail.
  errno = 0;
  char *end;
  long n = strtol(text, &end, 10);
  // A character left after the digits fails, as in "4x", and so does 0. The bound by INT_MAX keeps
  // the narrowing below exact. On failure *jobs keeps its earlier value.
  if (*end || errno || n < 1 || n > INT_MAX) return false;
  *jobs = static_cast<int>(n);
  return true;
}

// The value of the option `name` in `a` ("--name=VALUE") or, for "--name",
// in the next argument; null when it has none.  `*i` passes a value taken.
const char *ValueOf(const char *name, int argc, char **argv, int *i) {
  const char *a = argv[*i];
  const size_t n = strlen(name);
  if (strncmp(a, name, n) != 0) return nullptr;
  // For "--silence=x" the name has 9 characters, a[9] is '=' and the value starts at a + 10.
  // "--silence=" gives an empty string, not null, so callers test for both.
  if (a[n] == '=') return a + n + 1;
  if (a[n] != '\0' || *i + 1 >= argc) return nullptr;
  // The next argument is taken whatever it looks like, even when it begins with '-'. Advancing *i
  // keeps the caller's loop from reading it again as an option or a file name.
  return argv[++*i];
}

// Matches the whole name only: after it must come the end or '='. A longer word that merely begins
// with the name falls through to the unknown options.
bool IsOption(const char *a, const char *name) {
  const size_t n = strlen(name);
  return strncmp(a, name, n) == 0 && (a[n] == '\0' || a[n] == '=');
}

// Splits the list at its commas and adds each id that names a warning or a note to d->silenced. A
// bad id goes to Fail and the loop continues with the next one.
void Silence(const char *list, diagnostics_settings *d, usage_error *e) {
  std::string_view rest(list);
  do {
    const size_t comma = rest.find(',');
    const std::string id(rest.substr(0, comma));
    // For "a,b" the first turn takes "a" and leaves "b"; the second finds no comma, takes "b" and
    // leaves nothing. The test for npos is needed: npos + 1 wraps to 0, which would keep the whole
    // rest and loop forever. A comma at the end adds no empty id.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const diagnostic_kind *k = FindDiagnosticKind(id);
    if (!k)
      Fail(e, "unknown-diagnostic-id",
           "--silence names '" + id + "', which no message has; 'vhdlscan --list-diagnostics' lists the ids", false);
    else if (k->level == kLevelError)
      Fail(e, "bad-diagnostics-option", "--silence takes warnings and notes, and '" + id + "' is an error", false);
    else
      d->silenced.push_back(id);
  } while (!rest.empty());
}

}  // namespace

// The pointers put in names, ignored and depfile point into argv, which must outlive *o.
int ParseOptions(int argc, char **argv, run_options *o) {
  // argc may be 0, and the program name is later printed with %s, so it must not be null.
  o->program = argc > 0 && argv[0] ? argv[0] : "";
  usage_error e;
  diagnostics_settings &d = o->diagnostics;
  bool options = true, help = false, version = false, list = false;
  for (int i = 1; i < argc && !help && !version && !list; ++i) {
    const char *a = argv[i];
    // Once two names are in, even an option such as --help goes to the ignored arguments.
    if (o->names.size() == 2) {
      o->ignored.push_back(a);
      continue;
    }
    // After "--" every argument is a name. Before it, a lone "-" and an empty argument are names
    // too.
    if (!options || a[0] != '-' || a[1] == '\0') {
      o->names.push_back(a);
      continue;
    }
    if (strcmp(a, "--") == 0) {
      options = false;
    } else if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
      // Takes effect only while no error is recorded; it then ends the loop, so mistakes further
      // on are not seen.
      help = !e.id;
    } else if (strcmp(a, "--version") == 0) {
      version = !e.id;
    } else if (strcmp(a, "--list-diagnostics") == 0) {
      list = !e.id;
    } else if (strcmp(a, "--keep-unchanged") == 0) {
      o->keep_unchanged = true;
    } else if (strcmp(a, "--tokens") == 0) {
      o->tokens = true;
    } else if (strcmp(a, "--depfile") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0')
        Fail(&e, "bad-depfile", std::string(a) + " takes the name of a file");
      else
        o->depfile = argv[i + 1];
      // Skips the value even when it was refused, so that it isn't taken for a file name. With no
      // value left, i passes argc and the loop ends.
      ++i;
    } else if (strncmp(a, "--depfile=", 10) == 0) {
      if (a[10] == '\0')
        Fail(&e, "bad-depfile", std::string("--depfile takes the name of a file: '") + a + "'");
      else
        o->depfile = a + 10;
    } else if (strcmp(a, "-j") == 0 || strcmp(a, "--jobs") == 0) {
      if (i + 1 >= argc)
        Fail(&e, "bad-jobs", std::string(a) + " takes a number of threads, 1 or more");
      else if (!ParseJobs(argv[i + 1], &o->jobs))
        Fail(&e, "bad-jobs", std::string(a) + " takes a number of threads, 1 or more: '" + argv[i + 1] + "'");
      ++i;
    } else if (strncmp(a, "--jobs=", 7) == 0 || (strncmp(a, "-j", 2) == 0 && a[2] != '\0')) {
      // Tells "-j4" from "--jobs=4" by the second character: the number starts after 2 characters
      // in the first and after 7 in the second.
      const char *n = a[1] == 'j' ? a + 2 : a + 7;
      if (!ParseJobs(n, &o->jobs))
        Fail(&e, "bad-jobs", std::string("--jobs takes a number of threads, 1 or more: '") + a + "'");
    } else if (IsOption(a, "--diagnostics-format")) {
      const char *v = ValueOf("--diagnostics-format", argc, argv, &i);
      // A string_view can't be made from null, so a missing value becomes "", which matches no
      // form and ends in the error below.
      const std::string_view f = v ? v : "";
      if (f == "text" || f == "json" || f == "sarif")
        d.form = f == "text" ? kTextForm : f == "json" ? kJsonForm : kSarifForm;
      else
        Fail(&e, "bad-diagnostics-option",
             v ? "--diagnostics-format takes text, json or sarif, not '" + std::string(f) + "'"
               : std::string("--diagnostics-format takes text, json or sarif"),
             false);
    } else if (IsOption(a, "--diagnostics-file")) {
      const char *v = ValueOf("--diagnostics-file", argc, argv, &i);
      if (v && *v)
        d.file = v;
      else
        Fail(&e, "bad-diagnostics-option", "--diagnostics-file takes the name of a file", false);
    } else if (IsOption(a, "--silence")) {
      const char *v = ValueOf("--silence", argc, argv, &i);
      if (v && *v)
        Silence(v, &d, &e);
      else
        Fail(&e, "bad-diagnostics-option", "--silence takes a list of ids, such as --silence=pragma-other-tool", false);
    } else if (strcmp(a, "--warnings-as-errors") == 0) {
      d.warnings_as_errors = true;
    } else if (strcmp(a, "--regions") == 0) {
      o->regions = true;
    } else {
      Fail(&e, "unknown-option", std::string("unknown option '") + a + "'");
    }
  }
  // Checked after the loop because the file may be named before or after the format.
  if (!e.id && d.form == kSarifForm && d.file.empty())
    Fail(&e, "bad-diagnostics-option", "--diagnostics-format=sarif writes a file: name it with --diagnostics-file",
         false);
  // A usage error reaches no file: the diagnostics file is never written.
  SetUpDiagnostics(d);
  if (e.id) {
    // Sends out what standard output still holds before the messages are told.
    fflush(stdout);
    Tell(e.id, e.message);
    if (e.hint) Tell("options-help", "'vhdlscan --help' lists the options");
    return 1;
  }
  if (help) {
    // kUsage has one %s and kHelp has two, so the arguments must change with the texts.
    printf(kUsage, o->program);
    printf(kHelp, o->program, o->program);
    return 0;
  }
  if (version) {
    printf("vhdlscan %s\n", VHDLSCAN_VERSION);
    return 0;
  }
  if (list) {
    ListDiagnostics();
    return 0;
  }
  // The number of names is not checked here: o->names may hold none, one or two.
  return -1;
}
