// Source notes: what the scan notices in the text of a source that a user may
// want to know, and the hooks by which the rule file's actions and the
// emitter tell it.  Every note is a function of the text alone, not of the
// lexem numbers nor of the thread that scans the unit, so a unit's notes are
// the same with any number of threads.  The driver words and prints them
// (driver/notes.h).
//
// The hooks on the scan's hot path are a byte test or two; anything more
// runs only when that test passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "clean/filter.h"
#include "pipeline/chunk.h"

// Positions are 1-based, in bytes of the text as scanned.
struct text_position {
  uint64_t offset = kNoOffset;  // in the text as scanned
  int line = 0, column = 0;     // 0 until the scan has passed it
};

// A kind of note that is told once a unit: where it is first met, how often,
// and the text met there: at most kNotedText bytes of it, and one more when
// it goes on.
inline constexpr size_t kNotedText = 48;
struct noted_form {
  uint64_t count = 0;
  text_position first;
  std::string text;
};

// Encodings the scanner does not read, named from the text's first bytes.
enum text_encoding { kEightBit, kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be };

// Forms of VHDL-2008 and later that are lexically clear: no VHDL-93 text
// holds them.
enum newer_form {
  kBlockComment,      // "/*"
  kQuestionOperator,  // "??" and the matching operators "?=", "?/=", "?<", "?<=", "?>", "?>="
  kExternalName,      // "<<"
  kNewerBitString,    // a bit string with a size, U, S or D, or other digits: 12UX"F0", D"12", X"ZZ"
  kToolDirective,     // a backquote and a word: `if, `protect
  kNewerForms
};

// The translate-off regions of a unit as its pragma comments open and close
// them, as the filter found them (FilterUnitChunk).
struct region_notes {
  noted_form unclosed;      // the opening pragma of a region that runs to the end (count 0 or 1)
  int unclosed_kind = 0;    // the region's region_state
  noted_form closes_none;   // closing pragmas that close no region
  text_position open_then;  // for the first of them: where the region of the other kind open then began
  int open_kind = 0;        // that region's kind; 0 when none was open
  noted_form opens_inside;  // opening pragmas inside a region
  text_position opened_at;  // for the first of them: where that region began
  // The unit's line marks open or close regions, or a line too long to be
  // tested whole holds pragma words: the regions are not told at all.
  bool untold = false;
};

struct source_notes {
  uint64_t unknown = 0;  // unknown-symbol lines
  text_position first_unknown;
  unsigned char unknown_byte = 0;  // the first one's byte
  bool question_mark = false;      // a '?' among them (VHDL-2008 operators)
  bool byte_order_mark = false;    // the text begins with EF BB BF
  uint64_t nuls = 0;
  text_position first_nul;
  uint64_t lone_cr = 0;  // CR bytes without LF, dropped
  text_position first_lone_cr;
  uint64_t after_ctrl_z = 0;  // bytes of the file after the Ctrl-Z that ended its text
  text_position ctrl_z;
  text_encoding encoding = kEightBit;
  bool encoding_mark = false;  // the encoding's byte-order mark begins the text
  noted_form newer[kNewerForms];
  // Comments that read like a translate or synthesis pragma and act as none.
  noted_form near_miss;
  bool near_miss_off = false;       // the first of them reads like an opening one
  bool near_miss_ordinary = false;  // it holds the words that act, but is no pragma comment
  region_notes regions;
};

// What the scan keeps to make the notes.
struct notes_tracker {
  text_position pragma_at;  // where the pragma comment met last begins
  // A token whose successor decides a note: the next match begins at
  // `watch_at` (kNoOffset: none waits).
  uint64_t watch_at = kNoOffset;
  int watch = 0;
  text_position form_at;  // where the form began
  char base = 0;          // a bit string's base letter, in lower case
  // The '?' bytes before this offset that begin a noted operator, and the
  // second of a "??": no unknown-symbol note counts them.
  uint64_t operator_end = 0;
  char form[kNotedText + 1];
  size_t form_len = 0;
};

// ---------------------------------------------------------------------------
// A unit's translate-off filter, and the notes on its regions made from what
// the filter found in its chunks (chunk::pragmas) and where the scan met
// their comments (chunk::pragma_places).  The thread that numbers the unit
// keeps it (the one that scans it, when they are the same), until the unit
// is written.
struct unit_regions {
  unit_filter filter;
  region_notes notes;
  // Where the region open after the chunks so far began.
  text_position region_at;
  std::string region_text;
};
// Filters the unit's next chunk, whose lines are final (FilterChunk), and
// notes what its pragma comment lines did.
void FilterUnitChunk(unit_regions *r, chunk *c, size_t line_end);
// The unit's region notes once all of its chunks are filtered, into `out`;
// an `untold` that the scan set there stays.
void EndRegionNotes(const unit_regions &r, region_notes *out);

// ---------------------------------------------------------------------------
// Comments that read like a translate or synthesis pragma: a tool's word, or
// none, and a directive, in any case.  The translate-off filter acts on none
// of them (it tests its words in lower case, and only "synopsys" with
// "translate_off" or "translate_on", and "vorum_t_off" and "vorum_t_on");
// the one table of them.
struct pragma_like {
  std::string_view tool, directive;
  bool off;  // an opening one
};
inline constexpr pragma_like kPragmaLike[] = {
    {"", "translate_off", true},          {"", "translate_on", false},         {"", "synthesis_off", true},
    {"", "synthesis_on", false},          {"", "vorum_t_off", true},           {"", "vorum_t_on", false},
    {"pragma", "translate_off", true},    {"pragma", "translate_on", false},   {"pragma", "synthesis_off", true},
    {"pragma", "synthesis_on", false},    {"synopsys", "translate_off", true}, {"synopsys", "translate_on", false},
    {"synopsys", "synthesis_off", true},  {"synopsys", "synthesis_on", false}, {"synthesis", "translate_off", true},
    {"synthesis", "translate_on", false}, {"synthesis", "off", true},          {"synthesis", "on", false},
    {"rtl_synthesis", "off", true},       {"rtl_synthesis", "on", false},      {"altera", "translate_off", true},
    {"altera", "translate_on", false},    {"xilinx", "translate_off", true},   {"xilinx", "translate_on", false},
};

// The first word of such a comment: its first byte, and its length (bit n
// for n bytes), from the table.
struct pragma_lead {
  bool byte[256];
  uint32_t lengths;
};
constexpr pragma_lead MakePragmaLead() {
  pragma_lead lead{};
  for (const pragma_like &p : kPragmaLike) {
    std::string_view first = p.tool.empty() ? p.directive : p.tool;
    const auto c = static_cast<unsigned char>(first[0]);
    lead.byte[c] = true;
    lead.byte[c - 'a' + 'A'] = true;
    lead.lengths |= 1u << first.size();
  }
  return lead;
}
inline constexpr pragma_lead kPragmaLead = MakePragmaLead();

// Whether the ordinary comment `text` ("--" to its LF) may read like a
// pragma: its first word, after blanks and further minus signs, may be one
// of the table's.
inline bool MayReadLikePragma(const char *text, size_t len) {
  size_t i = 2;
  while (i < len && (text[i] == ' ' || text[i] == '\t' || text[i] == '-')) ++i;
  return i < len && kPragmaLead.byte[static_cast<unsigned char>(text[i])];
}

// ---------------------------------------------------------------------------
// The hooks.  `e` is the unit's engine; the position of the current match is
// its `match_at`.

struct engine_state;

// At the start of a unit's scan.
void StartSourceNotes(engine_state *e);
// The first block of the text (`n` bytes, before its NUL bytes are changed).
void NoteTextStart(engine_state *e, const char *buf, size_t n);
// An ordinary comment for which MayReadLikePragma holds.
void NoteComment(engine_state *e, const char *text, size_t len);
// A pragma comment ("--" to its LF, `len` bytes).
void NotePragma(engine_state *e, const char *text, size_t len);
// A lexeme whose token line may be too long to be tested whole.
void NoteLongLexeme(engine_state *e, const char *text, size_t len);
inline constexpr size_t kLongLexeme = kFilterPiece - 48;
// An unknown-symbol byte.
void NoteUnknown(engine_state *e, char byte);
// A rule of its own matched the form `text` ("/*", "<<", "?=" and the like)
// and has not given back yet: the form begins where the scan stands.
void NoteNewerForm(engine_state *e, newer_form form, const char *text, size_t len);
// An integer literal followed by a letter: perhaps a bit string's size.
void NoteSizeBefore(engine_state *e, const char *text, size_t len);
inline bool IsLetterByte(char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }
// A name followed by a double quote: perhaps a bit string's base.
void NoteNameBeforeQuote(engine_state *e, const char *text, size_t len);
// The match after a watched token, `len` bytes at `text` (see BeginMatch).
void NoteSuccessor(engine_state *e, const char *text, size_t len);
