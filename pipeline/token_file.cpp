#include "pipeline/token_file.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "platform/textio.h"

bool ValidUtf8(std::string_view text) {
  const auto *p = reinterpret_cast<const unsigned char *>(text.data());
  const auto *end = p + text.size();
  while (p < end) {
    const unsigned char b = *p++;
    if (b < 0x80) continue;
    if (b < 0xc2 || b > 0xf4) return false;
    const int need = b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
    // The second byte's range shuts out overlong forms, surrogates and code
    // points above U+10FFFF.
    const unsigned char lo = b == 0xe0 ? 0xa0 : b == 0xf0 ? 0x90 : 0x80;
    const unsigned char hi = b == 0xed ? 0x9f : b == 0xf4 ? 0x8f : 0xbf;
    if (end - p < need || p[0] < lo || p[0] > hi) return false;
    for (int k = 1; k < need; ++k)
      if ((p[k] & 0xc0) != 0x80) return false;
    p += need;
  }
  return true;
}

bool AppendJsonText(std::string *out, std::string_view text) {
  const bool latin1 = !ValidUtf8(text);
  size_t plain = 0;  // the bytes from here on that go as they are
  auto flush = [&](size_t i) {
    out->append(text.data() + plain, i - plain);
    plain = i + 1;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != '"' && b != '\\' && (b < 0x80 || !latin1)) continue;
    flush(i);
    switch (b) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\b': out->append("\\b"); break;
      case '\f': out->append("\\f"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default:
        if (b < 0x20) {
          static const char kHex[] = "0123456789abcdef";
          const char u[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 15]};
          out->append(u, sizeof u);
        } else {  // a byte above 127 of a text that is not UTF-8: its Latin-1 character
          out->push_back(static_cast<char>(0xc0 | (b >> 6)));
          out->push_back(static_cast<char>(0x80 | (b & 0x3f)));
        }
    }
  }
  flush(text.size());
  return latin1;
}

namespace {

char *Put(char *p, std::string_view s) {
  memcpy(p, s.data(), s.size());
  return p + s.size();
}

// Most numbers of a record are a few digits: those below 10000 go without
// the general conversion.
char *PutNumber(char *p, uint64_t n) {
  if (n >= 10000) return std::to_chars(p, p + 20, n).ptr;
  const auto v = static_cast<unsigned>(n);
  const int digits = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : 4;
  unsigned rest = v;
  for (int k = digits - 1; k >= 0; --k) {
    p[k] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return p + digits;
}

void AppendNumber(std::string *out, uint64_t n) {
  char digits[24];
  out->append(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, n).ptr - digits));
}

// A line of the raw token stream: its first bytes, and for a giant line its
// text after them (the line end left out of both).
struct stream_line {
  std::string_view head, giant;
  uint64_t begin, end;  // where it lies in the chunk's lines, its line end included
};

// A pragma comment line: "# " and the comment after its "--".
bool IsPragmaLine(const stream_line &l) {
  return l.head.substr(0, 2) == "# " || (l.head.empty() && l.giant.substr(0, 2) == "# ");
}

// Which bytes of a line the token stream keeps: whether any, and whether its
// line end.  `next` is the first dropped range that may reach the line.
struct kept_part {
  bool any, line_end;
};
kept_part KeptPart(const std::vector<byte_range> &dropped, size_t *next, uint64_t begin, uint64_t end) {
  while (*next < dropped.size() && dropped[*next].end <= begin) ++*next;
  uint64_t first = begin;  // the first byte kept
  bool last_kept = true;
  for (size_t i = *next; i < dropped.size() && dropped[i].begin < end; ++i) {
    if (dropped[i].begin <= first) first = std::max(first, dropped[i].end);
    if (dropped[i].end >= end) last_kept = false;
  }
  return {first < end, last_kept};
}

// The waiting records of a line get their char_col once its mark says
// whether it is valid UTF-8.
void SettleLine(token_writer *w, bool not_utf8) {
  size_t from = 0;
  for (const token_writer::open_column &c : w->open) {
    w->out.append(w->held, from, c.at - from);
    AppendNumber(&w->out, not_utf8 ? c.col : c.char_col);
    from = c.at;
  }
  w->out.append(w->held, from, std::string::npos);
  w->held.clear();
  w->open.clear();
}

void AddRecord(token_writer *w, const stream_line &l, const token_place &p, bool kept) {
  std::string_view head = l.head;
  std::string_view number, cls, text = head, more = l.giant;
  std::string pragma;
  if (IsPragmaLine(l)) {
    // A pragma comment line: the comment is written from its "--".
    number = "";
    cls = "pragma";
    if (head.empty()) {
      text = "--";
      more = l.giant.substr(2);
    } else {
      pragma = "--";
      pragma += head.substr(2);
      text = pragma;
    }
  } else {
    // The number, TAB, the class and ":", TAB, the text.
    const size_t tab = head.find('\t');
    const size_t tab2 = head.find('\t', tab + 1);
    number = head.substr(0, tab);
    cls = head.substr(tab + 1, tab2 - tab - 2);
    text = head.substr(tab2 + 1);
  }
  // A record waits for its line's mark only where its char_col depends on
  // it: not on a line that has ended, nor before the line's first
  // continuation byte, where the column is the same in bytes and code points
  // (and then no record of the line waits yet).
  const bool settled = p.line == w->ended_line;
  const bool direct = settled || (w->open.empty() && p.char_col == p.col);
  std::string *o = direct ? &w->out : &w->held;
  // The parts around the text are made in a buffer of their own: a number
  // has up to 20 digits, a class name up to 29 bytes.
  VS_ASSERT(number.size() <= 20 && cls.size() <= 32);
  char buf[320];
  char *q = Put(buf, "{\"num\":");
  q = Put(q, number.empty() ? std::string_view("null") : number);
  q = Put(q, ",\"class\":\"");
  q = Put(q, cls);
  q = Put(q, "\",\"text\":\"");
  o->append(buf, static_cast<size_t>(q - buf));
  // A giant line's text is in two parts, of which the first is empty or the
  // "--" of a comment: the second alone decides whether the text is UTF-8.
  bool latin1 = AppendJsonText(o, text);
  latin1 |= AppendJsonText(o, more);
  q = Put(buf, latin1 ? std::string_view("\",\"latin1\":true,\"offset\":") : std::string_view("\",\"offset\":"));
  q = PutNumber(q, p.offset);
  q = PutNumber(Put(q, ",\"length\":"), p.length);
  q = PutNumber(Put(q, ",\"line\":"), static_cast<uint64_t>(p.line));
  q = PutNumber(Put(q, ",\"col\":"), p.col);
  q = Put(q, ",\"char_col\":");
  if (direct) {
    q = PutNumber(q, settled && w->ended_not_utf8 ? p.col : p.char_col);
  } else {
    o->append(buf, static_cast<size_t>(q - buf));
    w->open.push_back({o->size(), p.col, p.char_col});
    q = buf;
  }
  q = PutNumber(Put(q, ",\"rdr_line\":"), w->rdr_lines);
  q = Put(q, ",\"lex_line\":");
  q = kept ? PutNumber(q, w->lex_lines + 1) : Put(q, "null");
  *q++ = '}';
  q = Put(q, w->line_end);
  o->append(buf, static_cast<size_t>(q - buf));
}

}  // namespace

void StartTokenRecords(token_writer *w) {
  w->started = true;
  std::string &o = w->out;
  o.append("{\"unit\":\"");
  bool latin1 = AppendJsonText(&o, w->unit);
  o.append("\",\"source\":\"");
  latin1 |= AppendJsonText(&o, w->source);
  o.append(latin1 ? "\",\"latin1\":true" : "\"");
  o.append(
      ",\"offset\":\"bytes of the file as stored\",\"col\":\"bytes\","
      "\"char_col\":\"code points, or bytes on a line that is not valid UTF-8\"}");
  o.append(w->line_end);
}

void AddTokenRecords(token_writer *w, const chunk *c) {
  const size_t line_end = w->line_end.size();
  // The places that wait go first.
  if (w->next_place > 0 && w->next_place == w->places.size()) {
    w->places.clear();
    w->next_place = 0;
  }
  w->places.insert(w->places.end(), c->places.begin(), c->places.end());
  size_t next_drop = 0;
  auto line = [&](const stream_line &l) {
    ++w->rdr_lines;
    const kept_part kept = KeptPart(c->dropped, &next_drop, l.begin, l.end);
    if (IsPragmaLine(l)) {
      AddRecord(w, l, w->mark, kept.any);  // placed where its line mark is
    } else {
      VS_ASSERT(w->next_place < w->places.size());
      const token_place &p = w->places[w->next_place++];
      if (l.head.substr(0, 6) == "#line ") {
        // A line mark: no record, but its line's records are settled.
        SettleLine(w, p.not_utf8);
        w->ended_line = p.line;
        w->ended_not_utf8 = p.not_utf8;
        w->mark = p;
      } else {
        AddRecord(w, l, p, kept.any);
      }
    }
    w->lex_lines += kept.line_end;
  };
  uint64_t at = 0;
  while (at < c->used) {
    const void *lf = memchr(c->bytes + at, '\n', c->used - at);
    if (!lf) break;  // the start of the giant line
    const uint64_t stop = static_cast<uint64_t>(static_cast<const char *>(lf) - c->bytes) + 1;
    line({std::string_view(c->bytes + at, stop - line_end - at), {}, at, stop});
    at = stop;
  }
  if (c->giant)
    line({std::string_view(c->bytes + at, c->used - at), std::string_view(c->giant, c->giant_len), at,
          c->used + c->giant_len + c->giant_end_len});
  // Those taken go, once they are many.
  if (w->next_place >= 4096) {
    w->places.erase(w->places.begin(), w->places.begin() + static_cast<long>(w->next_place));
    w->next_place = 0;
  }
}
