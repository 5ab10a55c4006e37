// Generates VHDL designs for the benchmarks.  Every design is written as
// OUTDIR/NAME.vhd sources with OUTDIR/work/design.dgn listing them, so that
// vhdlscan runs in OUTDIR/work.  The output depends only on the arguments and
// the seed.
//
//   gendesign realistic OUTDIR SIZE_MB UNITS [--seed=N]
//       UNITS sources of SIZE_MB megabytes in all: entities, architectures,
//       processes, signal assignments, literals of every kind, comments and
//       pragma regions, over about 20000 distinct names (a shared part used
//       in every unit, the rest spread over the units).
//   gendesign small OUTDIR UNITS UNIT_KB [--seed=N]
//       UNITS sources of one entity each, as in a realistic design, whose
//       processes stop once the source holds UNIT_KB KiB (at least one
//       process: a unit is no smaller than about 2 KiB).
//   gendesign rom OUTDIR N [--seed=N]
//       one package holding constant tables of N distinct integer and
//       bit-string literals, eight to a line.
//   gendesign giant OUTDIR string|comment|line SIZE_MB [--seed=N]
//       one unit with one string literal, one comment, or one line of
//       ordinary tokens (no line end inside) of SIZE_MB megabytes.
//   gendesign tiny OUTDIR UNITS [--seed=N]
//       UNITS units of one line each.
//   gendesign nul OUTDIR SIZE_MB [--seed=N]
//       one unit of SIZE_MB megabytes of lines of NUL bytes between tokens.
//
// Sizes are in units of 2^20 bytes.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace {

// Turns a command line into VHDL text that a scanner can be timed on, with a design list naming
// the units. main collects the positional arguments and the seed, makes the output directory and
// hands over to one function per mode. That function seeds an rng, writes its sources and finishes
// with WriteDesignList. The realistic and small modes share one path: NamePool builds the names,
// UnitVocabulary cuts a share for each unit, and unit_writer draws from it. The draws of a run
// come in sequence from a single generator, so a draw added or removed changes the text written
// after it.
constexpr size_t kMiB = size_t{1} << 20;

// splitmix64: small, fast and the same on every platform.
struct rng {
  // The seed is stored here as it is. Zero works as well as another value, because Next adds an
  // odd constant before it mixes.
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  size_t Below(size_t n) { return n ? static_cast<size_t>(Next() % n) : 0; }
  // Takes one draw whatever the percentage. Chance(8) holds for the draws 0 to 7 out of 0 to 99, 0
  // does not hold at all and 100 always holds.
  bool Chance(unsigned percent) { return Below(100) < percent; }
  template <typename T>
  const T &Pick(const std::vector<T> &v) {
    // The list must hold at least one element: for an empty one Below gives 0, which is then no
    // valid index.
    return v[Below(v.size())];
  }
};

// The format must hold exactly one %s, so callers with a fixed message pass "%s" and the message
// as the argument. exit does not destroy local objects, so text still waiting in a source's buffer
// is not written.
[[noreturn]] void Die(const char *fmt, const char *arg) {
  fprintf(stderr, "gendesign: ");
  fprintf(stderr, fmt, arg);
  fputc('\n', stderr);
  exit(1);
}

// A directory left by an earlier run is accepted. One level is made per call, so the parent must
// exist. EEXIST also comes back when the path is a plain file; the fopen of a source below it then
// fails and ends the run.
void MakeDir(const std::string &path) {
  if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) Die("cannot create %s", path.c_str());
}

// A source file written through a large buffer.
class source {
 public:
  // The reserve spares the buffer its regrowth. The size is tested after an append, so the buffer
  // may still pass kBuffer by the last piece.
  explicit source(const std::string &path) : path_(path) {
    f_ = fopen(path.c_str(), "wb");
    if (!f_) Die("cannot create %s", path.c_str());
    buf_.reserve(kBuffer);
  }
  // Realistic, Small and WriteDesignList rely on this to get their last bytes out. After an
  // explicit Close it does nothing, since f_ is null by then.
  ~source() { Close(); }
  // A copy would hold the same FILE and the same pending bytes, which would then be written twice
  // and the file closed twice.
  source(const source &) = delete;
  source &operator=(const source &) = delete;

  // written_ counts the bytes accepted, including those still in the buffer, so loops that stop at
  // a size can ask Written() without a flush.
  source &operator<<(std::string_view s) {
    buf_.append(s);
    written_ += s.size();
    if (buf_.size() >= kBuffer) Drain();
    return *this;
  }
  source &operator<<(char c) { return *this << std::string_view(&c, 1); }
  // Callers cast int and size_t values to long long: an int converts equally well to char and to
  // long long, so the call would be ambiguous without the cast.
  source &operator<<(long long n) { return *this << std::string_view(std::to_string(n)); }
  size_t Written() const { return written_; }
  void Close() {
    if (!f_) return;
    Drain();
    // fclose is checked too, because stdio holds bytes of its own and a full disk may show only
    // when these are flushed.
    if (fclose(f_) != 0) Die("cannot write %s", path_.c_str());
    f_ = nullptr;
  }

 private:
  static constexpr size_t kBuffer = 1 << 20;
  void Drain() {
    if (!buf_.empty() && fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) Die("cannot write %s", path_.c_str());
    buf_.clear();
  }
  std::string path_;
  FILE *f_ = nullptr;
  std::string buf_;
  size_t written_ = 0;
};

// OUTDIR/work/design.dgn with one "NAME.vhd" line per unit.
void WriteDesignList(const std::string &outdir, const std::vector<std::string> &units) {
  // Only the work directory is made here; OUTDIR must exist, which main sees to. The list holds
  // bare file names, although the sources lie one level above it.
  MakeDir(outdir + "/work");
  source dgn(outdir + "/work/design.dgn");
  for (const auto &u : units) dgn << u << ".vhd\n";
}

// Fills the text from the right, with leading zeros, and drops what does not fit: Hex(26, 2) gives
// "1A", Hex(0x1234, 2) gives "34".
std::string Hex(uint64_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 4) s[static_cast<size_t>(i)] = kDigits[v & 15];
  return s;
}

// Groups are counted from the lowest bit, and 0 means no groups. Bin(0xA5, 8, 4) writes an
// underscore after bit 4 and gives "1010_0101"; the test on i keeps one from following bit 0.
std::string Bin(uint64_t v, int digits, int group) {
  std::string s;
  for (int i = digits - 1; i >= 0; --i) {
    s += ((v >> i) & 1) ? '1' : '0';
    if (group && i && i % group == 0) s += '_';
  }
  return s;
}

std::string Oct(uint64_t v, int digits) {
  std::string s(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, v >>= 3) s[static_cast<size_t>(i)] = static_cast<char>('0' + (v & 7));
  return s;
}

// ---------------------------------------------------------------------------
// Realistic designs.

constexpr size_t kDistinctNames = 20000;
// Must stay below kDistinctNames, as UnitVocabulary subtracts it to get the 18000 names that are
// shared out among the units.
constexpr size_t kSharedNames = 2000;

const char *const kStems[] = {"data", "addr", "ctrl",  "fifo", "rd",    "wr",     "cnt",   "state", "bus",    "reg",
                              "tmp",  "sel",  "en",    "vld",  "rdy",   "irq",    "dma",   "cache", "tag",    "line",
                              "word", "byte", "burst", "req",  "ack",   "grant",  "mux",   "shift", "accum",  "sum",
                              "err",  "crc",  "pkt",   "hdr",  "len",   "offset", "base",  "limit", "mask",   "flag",
                              "tx",   "rx",   "baud",  "tick", "timer", "phase",  "coeff", "tap",   "sample", "pixel"};
const char *const kSuffixes[] = {"q", "d", "r", "n", "i", "o", "s", "nxt", "reg", "int", "dly", "sync"};

// The name pool: distinct lower-case names; the program folds case, so a
// few uses are written in upper or mixed case.
std::vector<std::string> NamePool(rng &r) {
  std::vector<std::string> names;
  names.reserve(kDistinctNames);
  // The lengths are taken from the tables, so stems and suffixes can be added without another edit
  // here, though the same seed then gives other names.
  const size_t stems = sizeof kStems / sizeof *kStems;
  const size_t suffixes = sizeof kSuffixes / sizeof *kSuffixes;
  for (size_t i = 0; names.size() < kDistinctNames; ++i) {
    std::string n = kStems[r.Below(stems)];
    if (r.Chance(60)) n += std::string("_") + kStems[r.Below(stems)];
    n += '_';
    n += kSuffixes[r.Below(suffixes)];
    // No suffix holds a digit, so the digits at the end are exactly i, and two names cannot meet
    // even when their stems and suffix agree. They also keep a name from being a reserved word.
    n += std::to_string(i);  // keeps every name distinct
    names.push_back(std::move(n));
  }
  return names;
}

// About 8 uses in 100 are respelled, half of them wholly in upper case and half with a capital
// after each underscore: data_rd_q7 becomes DATA_RD_Q7 or Data_Rd_Q7.
std::string Cased(rng &r, const std::string &name) {
  if (!r.Chance(8)) return name;
  std::string s = name;
  bool upper = r.Chance(50);
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] >= 'a' && s[i] <= 'z' && (upper || i == 0 || s[i - 1] == '_')) s[i] = static_cast<char>(s[i] - 32);
  return s;
}

// The quotes belong to the entries, among them a doubled quote, a "--" inside a string and an
// empty string. Statement draws with the fixed bound 9, the length of this table: a message added
// without raising it is not picked, and one removed makes the draw read past the end. The types,
// attributes, operators and relations below are drawn with fixed bounds as well.
const char *const kMessages[] = {"\"counter overflow\"",        "\"fifo underrun in read port\"",
                                 "\"unexpected state\"",        "\"parity error: \"\"p\"\"\"",
                                 "\"timeout waiting for ack\"", "\"--not a comment\"",
                                 "\"bad burst length\"",        "\"\"",
                                 "\"reset released\""};
const char *const kTypes[] = {"std_logic",
                              "std_logic_vector(31 downto 0)",
                              "std_logic_vector(7 downto 0)",
                              "unsigned(15 downto 0)",
                              "signed(WIDTH - 1 downto 0)",
                              "integer range 0 to 255",
                              "natural",
                              "boolean",
                              "bit_vector(3 downto 0)"};
const char *const kAttributes[] = {"'length", "'range", "'high", "'low", "'event", "'left", "'reverse_range"};
// The blanks around each operator are part of the entry, because Expression joins the operands
// directly.
const char *const kOps[] = {" + ", " - ", " and ", " or ", " xor ", " & ", " * "};
const char *const kRelations[] = {" = ", " /= ", " < ", " >= ", " <= ", " > "};

// One unit's vocabulary: the shared names and its own part of the pool.
struct vocabulary {
  // Must not be empty when a unit_writer uses it; a name listed once has the same chance as the
  // others.
  std::vector<std::string> names;
  std::vector<std::string> hexes;  // the unit's bit-string values
};

// Literal, Expression and Condition return text and write nothing, while Statement, Body, Process
// and Entity write to the source. Giant uses the first group alone to build a line without a line
// end. Names are drawn without regard to what has been declared, so the text has the look of VHDL
// but its names need not resolve. The source, generator and vocabulary are held by reference and
// must outlive the writer.
class unit_writer {
 public:
  unit_writer(source &out, rng &r, vocabulary &v) : out_(out), r_(r), v_(v) {}

  // Gives the spelling of the pool, as Entity wants for the names it declares; Use may change the
  // case of the same name.
  const std::string &Name() { return v_.names[r_.Below(v_.names.size())]; }
  std::string Use() { return Cased(r_, Name()); }

  std::string Literal() {
    switch (r_.Below(16)) {
      case 0: return std::to_string(r_.Below(256));
      case 1: return std::to_string(r_.Below(4096)) + (r_.Chance(20) ? "_000" : "");
      case 2: return "16#" + Hex(r_.Below(256), 2) + "#";
      case 3: return "2#" + Bin(r_.Below(16), 4, 0) + "#";
      case 4: return std::to_string(r_.Below(10)) + "." + std::to_string(r_.Below(100));
      case 5: return std::to_string(1 + r_.Below(9)) + ".0e-" + std::to_string(r_.Below(12));
      case 6: return r_.Chance(50) ? "'0'" : "'1'";
      // The string holds the nine values of std_logic, and the bound 9 is its length.
      case 7: return std::string("'") + "01ZXUWLH-"[r_.Below(9)] + "'";
      // Taken from the unit's 64 stored values, so the same long bit string comes back many times
      // in a large unit.
      case 8: return "x\"" + r_.Pick(v_.hexes) + "\"";
      case 9: return "X\"" + Hex(r_.Below(256), 2) + "\"";
      case 10: return "b\"" + Bin(r_.Below(256), 8, 4) + "\"";
      case 11: return "o\"" + Oct(r_.Below(512), 3) + "\"";
      case 12: return r_.Chance(50) ? "true" : "FALSE";
      case 13: return "1E" + std::to_string(r_.Below(7));
      case 14: return "16#" + Hex(r_.Below(4096), 3) + "#E1";
      default: return "(others => '0')";
    }
  }

  std::string Expression() {
    std::string e;
    switch (r_.Below(9)) {
      case 0: e = Literal(); break;
      case 1: e = Use() + kOps[r_.Below(7)] + Literal(); break;
      case 2: e = Use() + kOps[r_.Below(7)] + Use(); break;
      case 3: e = "unsigned'(" + Use() + ")"; break;
      case 4: e = Use() + "(" + std::to_string(r_.Below(32)) + ")"; break;
      case 5:
        // The left bound lies in 7 to 22 and the right one in 0 to 7, so a downto range is never
        // empty.
        e = Use() + "(" + std::to_string(r_.Below(16) + 7) + " downto " + std::to_string(r_.Below(8)) + ")";
        break;
      case 6: e = "to_unsigned(" + Use() + ", " + Use() + "'length)"; break;
      case 7: e = "not " + Use(); break;
      default: e = Use();
    }
    return e;
  }

  std::string Condition() {
    switch (r_.Below(5)) {
      case 0: return Use() + " = '1'";
      case 1: return Use() + kRelations[r_.Below(6)] + Literal();
      case 2: return Use() + "'event and " + Use() + " = '0'";
      case 3: return Use() + " = " + Use() + " and " + Use() + " /= '0'";
      default: return Use() + kRelations[r_.Below(6)] + Use();
    }
  }

  // The view is cut from a constant run of blanks, so depth must not exceed half its length. The
  // deepest call comes from a case at depth 5, whose arms hold statements at depth 7, which takes
  // 14 blanks.
  void Indent(int depth) { out_ << std::string_view("                        ", static_cast<size_t>(2 * depth)); }

  // Ends the line whether or not a comment is added, which is why the cases of Statement write no
  // line end themselves.
  void TrailingComment() {
    if (r_.Chance(15)) out_ << "  -- " << Name() << " follows " << Name() << " by one cycle";
    out_ << '\n';
  }

  void Statement(int depth) {
    Indent(depth);
    switch (r_.Below(12)) {
      // Four of the twelve draws share this case, so a third of the statements are plain signal
      // assignments.
      case 0:
      case 1:
      case 2:
      case 3: out_ << Use() << " <= " << Expression() << ";"; break;
      case 4: out_ << Use() << " := " << Expression() << ";"; break;
      case 5: out_ << Use() << " <= " << Expression() << " after " << std::to_string(1 + r_.Below(9)) << " ns;"; break;
      case 6:
        out_ << "assert " << Condition() << " report " << kMessages[r_.Below(9)] << " severity "
             << (r_.Chance(50) ? "error;" : "warning;");
        break;
      case 7: out_ << Use() << "(" << Use() << "'high) <= " << Literal() << ";"; break;
      case 8:
        out_ << "for i in " << Use() << "'range loop " << Use() << "(i) <= " << Use() << "(i) xor " << Literal()
             << "; end loop;";
        break;
      case 9:
        out_ << Use() << " <= " << Expression() << " when " << Condition() << " else " << Expression() << ";";
        break;
      case 10: out_ << Use() << " <= " << Use() << "'length - " << Literal() << ";"; break;
      default: out_ << Use() << " <= " << Use() << kAttributes[r_.Below(7)] << ";";
    }
    TrailingComment();
  }

  // The budget counts the statements of this level; a nested body brings its own. An if holds 7
  // nested statements and a case 6, each drawn one time in ten, so a statement brings 0.1 * 7 +
  // 0.1 * 6 = 1.3 others on average. That is more than one, and it is the depth limit that makes
  // the recursion end. From depth 6 on, draws 0 and 1 give plain statements.
  void Body(int depth, int budget) {
    while (budget-- > 0) {
      unsigned pick = static_cast<unsigned>(r_.Below(10));
      if (pick == 0 && depth < 6) {
        Indent(depth);
        out_ << "if " << Condition() << " then\n";
        Body(depth + 1, 3);
        Indent(depth);
        out_ << "elsif " << Condition() << " then\n";
        Body(depth + 1, 2);
        Indent(depth);
        out_ << "else\n";
        Body(depth + 1, 2);
        Indent(depth);
        out_ << "end if;\n";
      } else if (pick == 1 && depth < 6) {
        Indent(depth);
        out_ << "case " << Use() << " is\n";
        for (int w = 0; w < 3; ++w) {
          Indent(depth + 1);
          out_ << "when " << Literal() << " =>\n";
          Body(depth + 2, 2);
        }
        Indent(depth + 1);
        out_ << "when others => null;\n";
        Indent(depth);
        out_ << "end case;\n";
      } else {
        Statement(depth);
      }
    }
  }

  void Process(int depth) {
    // Label, clock and reset are drawn once and kept, so that the end label matches the opening
    // one and the tests in the body name the signals of the sensitivity list.
    const std::string label = "p_" + Name();
    const std::string clk = Use();
    const std::string rst = Use();
    Indent(depth);
    out_ << label << " : process (" << clk << ", " << rst << ")\n";
    for (int i = 0; i < 2; ++i) {
      Indent(depth + 1);
      out_ << "variable " << Use() << " : " << kTypes[r_.Below(9)] << ";\n";
    }
    Indent(depth);
    out_ << "begin\n";
    Indent(depth + 1);
    out_ << "if " << rst << " = '0' then\n";
    Body(depth + 2, 3);
    Indent(depth + 1);
    out_ << "elsif rising_edge(" << clk << ") then\n";
    Body(depth + 2, 6 + static_cast<int>(r_.Below(10)));
    Indent(depth + 1);
    out_ << "end if;\n";
    Indent(depth);
    out_ << "end process " << label << ";\n\n";
  }

  // One entity and its architecture.  Past `limit` bytes of the source, no
  // further process or statement is begun, so that a unit can be smaller
  // than an entity of the full size.
  void Entity(const std::string &name, size_t limit = SIZE_MAX) {
    out_ << "-------------------------------------------------------------------------------\n"
         << "-- " << name << ": " << Name() << " path of the " << Name() << " block\n"
         << "-------------------------------------------------------------------------------\n"
         << "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\nuse work.common_pkg.all;\n\n";
    // WIDTH comes out as 8, 16 or 32, and DEPTH as 16, 32, 64 or 128 in three hexadecimal digits,
    // for example 16#040# for 64.
    out_ << "entity " << name << " is\n  generic (\n    WIDTH : natural := " << std::to_string(8 << r_.Below(3))
         << ";\n    DEPTH : integer := 16#" << Hex(16 << r_.Below(4), 3) << "#\n  );\n  port (\n";
    const int ports = 6 + static_cast<int>(r_.Below(10));
    for (int i = 0; i < ports; ++i) {
      out_ << "    " << Name() << " : " << (r_.Chance(50) ? "in  " : "out ") << kTypes[r_.Below(9)]
           << (i + 1 < ports ? ";" : "") << '\n';
    }
    out_ << "  );\nend entity " << name << ";\n\n";

    out_ << "architecture rtl of " << name << " is\n";
    const int signals = 8 + static_cast<int>(r_.Below(16));
    for (int i = 0; i < signals; ++i) {
      out_ << "  signal " << Name() << " : " << kTypes[r_.Below(9)];
      if (r_.Chance(30)) out_ << " := " << Literal();
      out_ << ";\n";
    }
    out_ << "  constant " << Name() << " : integer := " << Literal() << ";\n";
    out_ << "  type " << Name() << "_t is (" << Name() << ", " << Name() << ", " << Name() << ");\n";
    // About one entity in ten gets an extended identifier, whose backslashes enclose a blank, as
    // in \data_q5 bus\.
    if (r_.Chance(10)) out_ << "  signal \\" << Name() << " bus\\ : std_logic;\n";
    out_ << "begin\n\n";
    const int processes = 2 + static_cast<int>(r_.Below(4));
    // The limit is compared with the size of the whole source, not of this entity, and only
    // between processes and statements. What has been begun is finished and the instance at the
    // end still follows, so a unit ends somewhat above its limit.
    for (int p = 0; p < processes && out_.Written() < limit; ++p) {
      // Now and then a process for simulation only, switched off by pragmas.
      const bool off = r_.Chance(5);
      if (off) out_ << "  -- synopsys translate_off\n";
      Process(1);
      if (off) out_ << "  -- synopsys translate_on\n";
      for (int s = 0; s < 3 && out_.Written() < limit; ++s) Statement(1);
      out_ << '\n';
    }
    out_ << "  u_" << Name() << " : entity work." << Name() << "\n    port map (\n";
    for (int i = 0; i < 4; ++i) out_ << "      " << Use() << " => " << Use() << (i < 3 ? ",\n" : "\n");
    out_ << "    );\n\nend architecture rtl;\n\n";
  }

 private:
  source &out_;
  rng &r_;
  vocabulary &v_;
};

// Unit u's vocabulary: the shared names (the pool's first kSharedNames),
// about as often used as the unit's own share of the rest of the pool.
vocabulary UnitVocabulary(rng &r, const std::vector<std::string> &pool, int units, int u) {
  // units must be at least 1. Names are drawn evenly from the joined list: with 9 units a unit has
  // 2000 names of its own beside the 2000 shared ones, with 100 units only 180. The remainder of
  // the division is left unused, and above 18000 units the own share is empty.
  const size_t per_unit = (kDistinctNames - kSharedNames) / static_cast<size_t>(units);
  vocabulary v;
  v.names.assign(pool.begin(), pool.begin() + kSharedNames);
  auto own = pool.begin() + static_cast<std::ptrdiff_t>(kSharedNames + per_unit * static_cast<size_t>(u));
  v.names.insert(v.names.end(), own, own + static_cast<std::ptrdiff_t>(per_unit));
  // The mask keeps 32 bits, which is what eight hexadecimal digits can show.
  for (int h = 0; h < 64; ++h) v.hexes.push_back(Hex(r.Next() & 0xffffffffu, 8));
  return v;
}

int Realistic(const std::string &outdir, double size_mb, int units, uint64_t seed) {
  // UnitVocabulary divides by this count. Text that is not a number arrives from atoi as 0 and
  // ends here too, before a source is opened.
  if (units < 1) Die("%s", "UNITS must be at least 1");
  rng r{seed};
  std::vector<std::string> pool = NamePool(r);
  // The size is for all units together: 1 megabyte over 4 units gives each a target of 262144
  // bytes.
  const size_t target = static_cast<size_t>(size_mb * static_cast<double>(kMiB) / units);
  std::vector<std::string> names;
  for (int u = 0; u < units; ++u) {
    char name[32];
    snprintf(name, sizeof name, "unit%03d", u);
    names.emplace_back(name);
    vocabulary v = UnitVocabulary(r, pool, units, u);
    source out(outdir + "/" + name + ".vhd");
    unit_writer w(out, r, v);
    // Whole entities are written until the target is reached, so a unit passes it by less than one
    // entity. The number in the name keeps the entities of a unit apart.
    for (int e = 0; out.Written() < target; ++e) w.Entity(std::string(name) + "_e" + std::to_string(e));
  }
  // Each source was closed at the end of its pass through the loop, and a failed write ends the
  // run, so the list is written only after its sources are complete.
  WriteDesignList(outdir, names);
  return 0;
}

// Units smaller than a realistic entity: each holds one entity whose
// processes stop at about UNIT_KB KiB.
int Small(const std::string &outdir, int units, double unit_kb, uint64_t seed) {
  if (units < 1) Die("%s", "UNITS must be at least 1");
  rng r{seed};
  std::vector<std::string> pool = NamePool(r);
  const size_t limit = static_cast<size_t>(unit_kb * 1024);
  std::vector<std::string> names;
  for (int u = 0; u < units; ++u) {
    char name[32];
    snprintf(name, sizeof name, "small%04d", u);
    names.emplace_back(name);
    // The generator runs on from unit to unit, so a unit's text depends on the units written
    // before it.
    vocabulary v = UnitVocabulary(r, pool, units, u);
    source out(outdir + "/" + name + ".vhd");
    unit_writer w(out, r, v);
    w.Entity(name, limit);
  }
  WriteDesignList(outdir, names);
  return 0;
}

// ---------------------------------------------------------------------------
// ROM designs: N distinct literals.  Index i gives a literal whose text is
// distinct from every other: decimal integers from an odd multiplier (a
// bijection modulo 2^31), bit strings from another, kinds told apart by
// their quotes and letters.

int Rom(const std::string &outdir, long long n, uint64_t seed) {
  if (n < 0) Die("%s", "N must not be negative");
  rng r{seed};
  // Moves the values of a kind by one fixed amount per seed, which leaves distinct values
  // distinct.
  const uint64_t salt = r.Next();
  source out(outdir + "/rom.vhd");
  out << "-- Program ROM: " << n << " distinct words\n"
      << "library ieee;\nuse ieee.std_logic_1164.all;\n\npackage rom_pkg is\n"
      << "  type rom_t is array (natural range <>) of std_logic_vector(31 downto 0);\n"
      << "  constant ROM_DATA : rom_t := (\n";
  std::string line;
  for (long long i = 0; i < n; ++i) {
    const uint64_t k = static_cast<uint64_t>(i);
    // Of every ten words five are decimal, three hexadecimal, one binary and one octal.
    switch (k % 10) {
      case 0:
      case 1:
      case 2:
      case 3:
      // The product may wrap at 2^64 without harm, since only its low 31 bits are kept. The result
      // fits VHDL's integer, whose upper bound is 2^31 - 1. For k = 1 and a salt whose low 16 bits
      // are 0 it is 2654435761 - 2147483648 = 506952113.
      case 4: line += std::to_string((k * 2654435761ull + (salt & 0xffff)) & 0x7fffffffull); break;
      case 5:
      case 6:
      case 7: line += "x\"" + Hex((k * 0x9e3779b1ull + salt) & 0xffffffffull, 8) + "\""; break;
      case 8: line += "b\"" + Bin((k * 0x85ebca6bull + salt) & 0xffffffffull, 32, 8) + "\""; break;
      // Eleven octal digits hold 33 bits, so for a 32-bit value the first digit is at most 3.
      default: line += "o\"" + Oct((k * 0xc2b2ae35ull + salt) & 0xffffffffull, 11) + "\"";
    }
    if (i + 1 < n) line += ", ";
    // The second test flushes a last line of fewer than eight words: 10 words give lines of 8 and
    // 2.
    if (i % 8 == 7 || i + 1 == n) {
      out << "    " << line << '\n';
      line.clear();
    }
  }
  // An aggregate cannot be empty, so an empty table gets one word, given by its index.
  if (n == 0) out << "    0 => x\"00000000\"\n";
  out << "  );\nend package rom_pkg;\n";
  out.Close();
  WriteDesignList(outdir, {"rom"});
  return 0;
}

// ---------------------------------------------------------------------------
// Giant lexemes.

int Giant(const std::string &outdir, const std::string &what, double size_mb, uint64_t seed) {
  rng r{seed};
  const size_t size = static_cast<size_t>(size_mb * static_cast<double>(kMiB));
  source out(outdir + "/giant.vhd");
  out << "-- One giant " << what << "\n";
  if (what == "string" || what == "comment") {
    // Printable bytes; in a string every quotation mark comes doubled.
    std::string chunk;
    // Ends at 4096 bytes, or at 4097 when the last character is a quotation mark that goes in
    // doubled.
    while (chunk.size() < 4096) {
      // Gives the bytes 0x20 to 0x7E, so no line end can cut the comment or the string short.
      char c = static_cast<char>(' ' + r.Below(95));
      if (c == '"' && what == "string") chunk += '"';
      chunk += c;
    }
    out << "package giant_pkg is\n" << (what == "string" ? "  constant BIG : string := \"" : "  -- ");
    size_t left = size;
    for (; left >= chunk.size(); left -= chunk.size()) out << chunk;
    // The rest is filled with letters instead of a piece of the chunk, because a cut between two
    // doubled quotation marks would leave a single one and end the string. With a size of 10000
    // and a chunk of 4096, two chunks are followed by 1808 letters.
    out << std::string(left, 'a');
    out << (what == "string" ? "\";\n" : "\n") << "end package giant_pkg;\n";
  } else if (what == "line") {
    // Ordinary tokens over a small vocabulary, no line end and no comment.
    vocabulary v;
    for (int i = 0; i < 500; ++i) v.names.push_back("sig_" + std::to_string(i));
    // Literal picks from this list for one of its kinds, so it has to be filled even for this
    // small vocabulary.
    for (int h = 0; h < 64; ++h) v.hexes.push_back(Hex(r.Next() & 0xffffffffu, 8));
    unit_writer w(out, r, v);
    out << "architecture giant of giant_e is begin ";
    while (out.Written() < size)
      out << w.Use() + " <= " + w.Expression() + " when " + w.Condition() + " else " + w.Literal() + "; ";
    out << "end architecture giant;\n";
  } else {
    Die("unknown giant kind %s (string, comment or line)", what.c_str());
  }
  out.Close();
  WriteDesignList(outdir, {"giant"});
  return 0;
}

// ---------------------------------------------------------------------------
// Many small units, and a source full of NUL bytes.

int Tiny(const std::string &outdir, int units, uint64_t seed) {
  rng r{seed};
  std::vector<std::string> names;
  // A count of zero or less writes no source and leaves the design list empty.
  for (int u = 0; u < units; ++u) {
    char name[16];
    snprintf(name, sizeof name, "t%05d", u);
    source out(outdir + "/" + name + ".vhd");
    out << "signal s" << static_cast<long long>(u) << " : bit := '" << static_cast<long long>(r.Below(2))
        << "'; -- one line\n";
    out.Close();
    names.emplace_back(name);
  }
  WriteDesignList(outdir, names);
  return 0;
}

int Nul(const std::string &outdir, double size_mb, uint64_t seed) {
  rng r{seed};
  const size_t size = static_cast<size_t>(size_mb * static_cast<double>(kMiB));
  source out(outdir + "/nul.vhd");
  while (out.Written() < size) {
    out << "x" << static_cast<long long>(r.Below(100)) << " <= y;";
    // The string carries its length, so the NUL bytes reach the file; a C string would end at the
    // first. A line has at most 9 + 999 + 1 = 1009 bytes, so the file passes the size asked for by
    // at most 1008.
    out << std::string(200 + r.Below(800), '\0');
    out << "\n";
  }
  out.Close();
  WriteDesignList(outdir, {"nul"});
  return 0;
}

// Leaves with status 2, where Die leaves with 1, so a script can tell a wrong call from a failed
// run.
[[noreturn]] void Usage() {
  fputs(
      "usage: gendesign realistic OUTDIR SIZE_MB UNITS [--seed=N]\n"
      "       gendesign small OUTDIR UNITS UNIT_KB [--seed=N]\n"
      "       gendesign rom OUTDIR N [--seed=N]\n"
      "       gendesign giant OUTDIR string|comment|line SIZE_MB [--seed=N]\n"
      "       gendesign tiny OUTDIR UNITS [--seed=N]\n"
      "       gendesign nul OUTDIR SIZE_MB [--seed=N]\n",
      stderr);
  exit(2);
}

// The whole argument must be a number: an empty one, "10k" and "-1" end the run. Fractions are
// accepted, so a size of 0.5 megabytes gives 524288 bytes.
double Number(const char *s) {
  char *end;
  double v = strtod(s, &end);
  if (end == s || *end || v < 0) Die("not a size: %s", s);
  return v;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<std::string> args;
  uint64_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    // The seed may stand anywhere among the arguments, and the last one given counts. Base 0 lets
    // the prefix choose: 0x means hexadecimal and a leading 0 octal, so --seed=010 is 8.
    if (strncmp(argv[i], "--seed=", 7) == 0)
      seed = strtoull(argv[i] + 7, nullptr, 0);
    else
      args.emplace_back(argv[i]);
  }
  // Makes sure that the mode and the directory are there before they are read below; each mode
  // then checks its own exact count and falls through to Usage when it differs.
  if (args.size() < 3) Usage();
  const std::string &mode = args[0];
  const std::string &outdir = args[1];
  MakeDir(outdir);
  if (mode == "realistic" && args.size() == 4)
    return Realistic(outdir, Number(args[2].c_str()), atoi(args[3].c_str()), seed);
  if (mode == "small" && args.size() == 4) return Small(outdir, atoi(args[2].c_str()), Number(args[3].c_str()), seed);
  // N passes through a double, which is exact up to 2^53, and a fraction is dropped: 10.7 gives 10
  // words.
  if (mode == "rom" && args.size() == 3) return Rom(outdir, static_cast<long long>(Number(args[2].c_str())), seed);
  if (mode == "giant" && args.size() == 4) return Giant(outdir, args[2], Number(args[3].c_str()), seed);
  if (mode == "tiny" && args.size() == 3) return Tiny(outdir, atoi(args[2].c_str()), seed);
  if (mode == "nul" && args.size() == 3) return Nul(outdir, Number(args[2].c_str()), seed);
  Usage();
}
