// Turns the scanner's flex rule file into a matching-only variant: the same
// options, definitions and rules in the same order, but every rule's action
// reduced to counting the match.  flex then builds the same automaton, so the
// variant shows what matching alone costs.
//
//   matchonly_rules IN.l OUT.l
//
// In the definitions section the options and name definitions stay; of the
// code blocks only the system includes and the buffer size macros stay (so
// the engine reads its input the same way), with the header of the fail
// rules' give-back lengths, and an input macro that reads `yyin` with plain
// block reads takes the place of the program's.  A fail rule (an action that
// begins with TAKE(n)) gives back the same bytes as in the program and counts
// the match the token rules take, so the variant makes the program's matches.
// Code in the rules section and the user code section is dropped.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool StartsWith(const std::string &s, const char *prefix) { return s.rfind(prefix, 0) == 0; }

// The length of the pattern at the start of a rule line: up to the first
// blank that is not quoted, bracketed or escaped.
size_t PatternLength(const std::string &line) {
  size_t i = 0;
  bool quoted = false;
  bool bracket = false;
  if (!line.empty() && line[0] == '<') {  // start conditions or <<EOF>>
    size_t close = line.find('>');
    if (StartsWith(line, "<<EOF>>")) return 7;
    if (close != std::string::npos) i = close + 1;
  }
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\\') {
      ++i;
      continue;
    }
    if (bracket) {
      if (c == ']') bracket = false;
      continue;
    }
    if (quoted) {
      if (c == '"') quoted = false;
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
      // A "]" first in the set (after an optional "^") is a member.
      if (i + 1 < line.size() && line[i + 1] == '^') ++i;
      if (i + 1 < line.size() && line[i + 1] == ']') ++i;
    } else if (c == ' ' || c == '\t') {
      return i;
    }
  }
  return line.size();
}

// The brace depth change of C code, braces in string and character literals
// and in comments left out.
int BraceBalance(const std::string &code, bool &in_comment) {
  int depth = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (in_comment) {
      if (c == '*' && i + 1 < code.size() && code[i + 1] == '/') {
        in_comment = false;
        ++i;
      }
      continue;
    }
    if (c == '/' && i + 1 < code.size() && code[i + 1] == '*') {
      in_comment = true;
      ++i;
    } else if (c == '/' && i + 1 < code.size() && code[i + 1] == '/') {
      break;
    } else if (c == '"' || c == '\'') {
      for (++i; i < code.size() && code[i] != c; ++i)
        if (code[i] == '\\') ++i;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}') {
      --depth;
    }
  }
  return depth;
}

const char *const kPrologue =
    "%{\n"
    "/* Matching-only variant, generated from the scanner's rule file: every\n"
    "   action only counts its match. */\n"
    "#include <cstdio>\n"
    "extern long long vs_tokens;\n"
    "#define YY_INPUT(buf, result, max_size) \\\n"
    "  ((result) = static_cast<int>(fread_unlocked((buf), 1, static_cast<size_t>(max_size), yyin)))\n";

const char *const kCount = "{ ++vs_tokens; }";

// The argument of a fail rule's TAKE(...), or empty.
std::string TakenLength(const std::string &action) {
  const size_t at = action.find("TAKE(");
  if (at == std::string::npos) return std::string();
  int depth = 0;
  for (size_t i = at + 4; i < action.size(); ++i) {
    if (action[i] == '(') ++depth;
    if (action[i] == ')' && --depth == 0) return action.substr(at + 5, i - at - 5);
  }
  return std::string();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::cerr << "usage: matchonly_rules IN.l OUT.l\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "matchonly_rules: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);

  std::ostringstream out;
  size_t i = 0;
  int rules = 0;

  // Definitions section.
  std::vector<std::string> kept_code;
  std::vector<std::string> definitions;
  for (; i < lines.size() && lines[i] != "%%"; ++i) {
    const std::string &l = lines[i];
    if (StartsWith(l, "%{")) {
      for (++i; i < lines.size() && !StartsWith(lines[i], "%}"); ++i) {
        const std::string &c = lines[i];
        if (StartsWith(c, "#include <") || StartsWith(c, "#include \"scanner/give_back.h\"") ||
            StartsWith(c, "#define YY_BUF_SIZE") || StartsWith(c, "#define YY_READ_BUF_SIZE"))
          kept_code.push_back(c);
      }
      continue;
    }
    if (StartsWith(l, "/*")) {  // a comment: dropped with its lines
      while (i < lines.size() && lines[i].find("*/") == std::string::npos) ++i;
      continue;
    }
    if (StartsWith(l, "%top") || l.empty() || l[0] == ' ' || l[0] == '\t') continue;
    // The program's own allocators are dropped with its user code.
    if (StartsWith(l, "%option noyyalloc")) continue;
    definitions.push_back(l);
  }
  if (i == lines.size()) {
    std::cerr << "matchonly_rules: " << argv[1] << " has no rules section\n";
    return 1;
  }
  for (const auto &d : definitions) out << d << "\n";
  out << "%option noyywrap\n";  // the program's own yywrap is dropped with its user code
  out << kPrologue;
  for (const auto &c : kept_code) out << c << "\n";
  out << "%}\n\n%%\n";
  ++i;

  // Rules section.
  for (; i < lines.size() && lines[i] != "%%"; ++i) {
    const std::string &l = lines[i];
    if (StartsWith(l, "%{")) {
      while (i < lines.size() && !StartsWith(lines[i], "%}")) ++i;
      continue;
    }
    if (StartsWith(l, "/*")) {
      while (i < lines.size() && lines[i].find("*/") == std::string::npos) ++i;
      continue;
    }
    if (l.empty() || l[0] == ' ' || l[0] == '\t') continue;  // code or a comment
    size_t n = PatternLength(l);
    std::string pattern = l.substr(0, n);
    std::string action = l.substr(n);
    action.erase(0, action.find_first_not_of(" \t"));
    if (action == "|") {
      out << pattern << " |\n";
      continue;
    }
    // Skip the continuation lines of an action that spans several.
    bool in_comment = false;
    int depth = BraceBalance(action, in_comment);
    while ((depth > 0 || in_comment) && i + 1 < lines.size()) depth += BraceBalance(lines[++i], in_comment);
    const std::string taken = TakenLength(action);
    if (taken.empty())
      out << pattern << "  " << kCount << "\n";
    else
      out << pattern << "  { yyless(" << taken << "); ++vs_tokens; }\n";
    ++rules;
  }
  out << "%%\n";

  std::ofstream o(argv[2]);
  o << out.str();
  if (!o.flush()) {
    std::cerr << "matchonly_rules: cannot write " << argv[2] << "\n";
    return 1;
  }
  std::cout << "matchonly_rules: " << rules << " rules\n";
  return 0;
}
