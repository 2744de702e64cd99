#include "platform/line_breaks.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <emmintrin.h>
#include <tmmintrin.h>
#define TAVROLIN_X86 1
#endif

namespace platform {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';
constexpr char NUL = '\0';

// The rule byte by byte, without state: a CR is alone unless an LF follows it, an LF is alone unless
// a CR precedes it. A block of the text can so be judged by itself and its two neighbour bytes.
inline bool LoneBreakAt(std::string_view text, std::size_t i) {
  if (text[i] == CR) return i + 1 == text.size() || text[i + 1] != LF;
  if (text[i] == LF) return i == 0 || text[i - 1] != CR;
  return false;
}

// Adjusts text[i, end) byte by byte, until a NUL or the end of the room.
Adjusted AdjustBytes(std::string_view text, std::size_t i, std::size_t end, char* out, const char* out_end) {
  for (; i < end; ++i) {
    if (text[i] == NUL) return {nullptr, true};
    if (LoneBreakAt(text, i)) {
      if (out_end - out < 2) return {};
      *out++ = CR;
      *out++ = LF;
    } else {
      if (out == out_end) return {};
      *out++ = text[i];
    }
  }
  return {out};
}

#if TAVROLIN_X86
// The CRs and LFs of the 16-byte block at text[i] that become CR LF, one bit a byte.
inline std::uint32_t LoneBreaks(std::string_view text, std::size_t i, __m128i block) {
  const auto mask = [&](char byte) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(byte))));
  };
  const std::uint32_t crs = mask(CR), lfs = mask(LF);
  if ((crs | lfs) == 0) return 0;
  const std::uint32_t lf_after = (lfs >> 1) | ((i + 16 < text.size() && text[i + 16] == LF) ? 0x8000u : 0u);
  const std::uint32_t cr_before = ((crs << 1) & 0xFFFFu) | ((i > 0 && text[i - 1] == CR) ? 1u : 0u);
  return (crs & ~lf_after) | (lfs & ~cr_before);
}

// The NULs of the blocks seen so far, gathered in one instruction a block and without a branch: the
// least byte in each of the 16 places, which is 0 where some block held a NUL there. A NUL is rare,
// and one test after the blocks costs less than one in each; what they wrote is then of no use.
inline __m128i NoNulYet() { return _mm_set1_epi8(static_cast<char>(0xFF)); }
inline __m128i GatherNuls(__m128i least, __m128i block) { return _mm_min_epu8(least, block); }
inline bool AnyNul(__m128i least) { return _mm_movemask_epi8(_mm_cmpeq_epi8(least, _mm_setzero_si128())) != 0; }

inline void Store(char* out, __m128i block) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block); }

// For each set of lone breaks among 8 bytes: the shuffle that spreads the 8 bytes out, each lone
// break taking two places, filled from bytes 8 and 9 of the source, which hold CR and LF.
struct Spread {
  alignas(16) std::array<std::array<std::uint8_t, 16>, 256> shuffle;
  std::array<std::uint8_t, 256> length;
};

constexpr Spread MakeSpread() {
  Spread s{};
  for (unsigned breaks = 0; breaks < 256; ++breaks) {
    unsigned at = 0;
    for (unsigned j = 0; j < 8; ++j) {
      if (breaks & (1u << j)) {
        s.shuffle[breaks][at++] = 8;
        s.shuffle[breaks][at++] = 9;
      } else {
        s.shuffle[breaks][at++] = static_cast<std::uint8_t>(j);
      }
    }
    for (unsigned k = at; k < 16; ++k) s.shuffle[breaks][k] = 0x80;
    s.length[breaks] = static_cast<std::uint8_t>(at);
  }
  return s;
}

constexpr Spread kSpread = MakeSpread();

// Every x86-64 processor has SSE2; SSSE3's byte shuffle spreads a block's breaks in two steps instead
// of one byte at a time. Both copy a block without a lone break as it is, and gather its NULs. Each
// 16 input bytes give at most 32 output bytes: the stores may run ahead of what is final, but never
// past the room's end.
constexpr std::ptrdiff_t kBlockRoom = 32;

Adjusted AdjustSse2(std::string_view text, char* out, std::size_t room) {
  const char* const out_end = out + room;
  __m128i nuls = NoNulYet();
  std::size_t i = 0;
  for (; i + 16 <= text.size() && out_end - out >= kBlockRoom; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    nuls = GatherNuls(nuls, block);
    if (LoneBreaks(text, i, block) == 0) {
      Store(out, block);
      out += 16;
    } else {
      const Adjusted bytes = AdjustBytes(text, i, i + 16, out, out_end);  // room for it: a NUL ends it
      if (bytes.end == nullptr) return bytes;
      out = bytes.end;
    }
  }
  if (AnyNul(nuls)) return {nullptr, true};
  return AdjustBytes(text, i, text.size(), out, out_end);
}

// Writes bytes 0 to 7 of `source` with each of the lone `breaks` among them spread to CR LF.
__attribute__((target("ssse3"))) inline char* SpreadEight(char* out, __m128i source, unsigned breaks) {
  const auto* shuffle = reinterpret_cast<const __m128i*>(kSpread.shuffle[breaks].data());
  Store(out, _mm_shuffle_epi8(source, _mm_load_si128(shuffle)));
  return out + kSpread.length[breaks];
}

__attribute__((target("ssse3"))) Adjusted AdjustSsse3(std::string_view text, char* out, std::size_t room) {
  const char* const out_end = out + room;
  const __m128i crlf_high = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, CR, LF, 0, 0, 0, 0, 0, 0);
  const __m128i crlf_low = _mm_srli_si128(crlf_high, 8);
  __m128i nuls = NoNulYet();
  std::size_t i = 0;
  for (; i + 16 <= text.size() && out_end - out >= kBlockRoom; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    nuls = GatherNuls(nuls, block);
    const unsigned lone = LoneBreaks(text, i, block);
    if (lone == 0) {
      Store(out, block);
      out += 16;
    } else {
      out = SpreadEight(out, _mm_unpacklo_epi64(block, crlf_low), lone & 0xFF);
      out = SpreadEight(out, _mm_unpackhi_epi64(block, crlf_high), lone >> 8);
    }
  }
  if (AnyNul(nuls)) return {nullptr, true};
  return AdjustBytes(text, i, text.size(), out, out_end);
}

// Breaks counted 16 bytes at a time in byte-wide counters, which are summed before they can overflow.
std::size_t CountFast(std::string_view text, std::size_t& i) {
  const __m128i cr = _mm_set1_epi8(CR), lf = _mm_set1_epi8(LF), zero = _mm_setzero_si128();
  std::uint64_t breaks = 0, pairs = 0;
  // Each step also reads the byte after its block, to see CR LF pairs that cross it.
  while (i + 17 <= text.size()) {
    const std::size_t steps = std::min<std::size_t>(255, (text.size() - 1 - i) / 16);
    __m128i break_count = zero, pair_count = zero;
    for (std::size_t s = 0; s < steps; ++s, i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 1));
      const __m128i is_cr = _mm_cmpeq_epi8(block, cr);
      break_count = _mm_sub_epi8(break_count, _mm_or_si128(is_cr, _mm_cmpeq_epi8(block, lf)));
      pair_count = _mm_sub_epi8(pair_count, _mm_and_si128(is_cr, _mm_cmpeq_epi8(next, lf)));
    }
    const __m128i b = _mm_sad_epu8(break_count, zero), p = _mm_sad_epu8(pair_count, zero);
    breaks += static_cast<std::uint64_t>(_mm_cvtsi128_si64(b)) + static_cast<std::uint64_t>(_mm_extract_epi16(b, 4));
    pairs += static_cast<std::uint64_t>(_mm_cvtsi128_si64(p)) + static_cast<std::uint64_t>(_mm_extract_epi16(p, 4));
  }
  // A pair adds nothing, but both its bytes were counted; a pair whose LF lies after the counted part
  // had only its CR counted.
  const bool split_pair = i > 0 && i < text.size() && text[i - 1] == CR && text[i] == LF;
  return breaks - 2 * pairs + (split_pair ? 1 : 0);
}
#endif

}  // namespace

std::size_t LineBreakGrowth(std::string_view text) {
  std::size_t i = 0;
  std::size_t growth = 0;
#if TAVROLIN_X86
  growth = CountFast(text, i);
#endif
  for (; i < text.size(); ++i) growth += LoneBreakAt(text, i) ? 1 : 0;
  return growth;
}

Adjusted AdjustLineBreaksInto(std::string_view text, char* out, std::size_t room) {
#if TAVROLIN_X86
  if (__builtin_cpu_supports("ssse3")) return AdjustSsse3(text, out, room);
  return AdjustSse2(text, out, room);
#else
  return AdjustBytes(text, 0, text.size(), out, out + room);
#endif
}

std::vector<LineBreakKernel> LineBreakKernels() {
  std::vector<LineBreakKernel> kernels = {
      {"bytes", [](std::string_view text, char* out, std::size_t room) {
         return AdjustBytes(text, 0, text.size(), out, out + room);
       }}};
#if TAVROLIN_X86
  kernels.push_back({"sse2", AdjustSse2});
  if (__builtin_cpu_supports("ssse3")) kernels.push_back({"ssse3", AdjustSsse3});
#endif
  return kernels;
}

bool OpensWideText(std::string_view head) {
  head = head.substr(0, kWideMarkBytes);
  return head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
         head.starts_with(std::string_view("\0\0\xFE\xFF", 4));
}

std::string AdjustLineBreaks(std::string_view text) {
  if (OpensWideText(text)) return std::string(text);
  std::string out(text.size() + LineBreakGrowth(text), '\0');
  if (AdjustLineBreaksInto(text, out.data(), out.size()).nul) return std::string(text);
  return out;
}

char* LineBreakStream::Next(std::string_view piece, char* out) {
  if (piece.empty()) return out;
  if (cr_waits_) {
    // Alone or paired, the CR comes out as CR LF; an LF right after it belongs to it.
    *out++ = CR;
    *out++ = LF;
    cr_waits_ = false;
    if (piece.front() == LF) piece.remove_prefix(1);
  }
  // What is left begins with no LF that a CR before it pairs with, as the kernel takes a text's start.
  if (!piece.empty() && piece.back() == CR) {
    cr_waits_ = true;
    piece.remove_suffix(1);
  }
  const Adjusted adjusted = AdjustLineBreaksInto(piece, out, 2 * piece.size());
  return adjusted.end;  // the room of twice the piece always takes it: only a NUL stops it
}

char* LineBreakStream::End(char* out) {
  if (std::exchange(cr_waits_, false)) {
    *out++ = CR;
    *out++ = LF;
  }
  return out;
}

std::string AdjustLineBreaksReference(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == NUL) return std::string(text);
    if (c == LF) {
      out += "\r\n";
    } else if (c == CR) {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == LF) ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace platform
