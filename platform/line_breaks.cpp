#include "platform/line_breaks.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// Handles the break at text[i] and returns the index after it.
inline std::size_t EmitBreak(std::string_view text, std::size_t i, char*& out) {
  *out++ = CR;
  *out++ = LF;
  if (text[i] == CR && i + 1 < text.size() && text[i + 1] == LF) return i + 2;
  return i + 1;
}

std::size_t ScalarGrowth(std::string_view text, std::size_t i, bool cr_before) {
  std::size_t growth = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == LF) {
      growth += cr_before ? 0 : 1;
    } else if (cr_before) {
      ++growth;  // the CR before was alone
    }
    cr_before = c == CR;
  }
  return growth + (cr_before ? 1 : 0);
}

#if defined(__SSE2__)
inline std::uint32_t MaskOf(__m128i block, __m128i byte) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, byte)));
}
#endif

}  // namespace

std::size_t LineBreakGrowth(std::string_view text) {
  std::size_t i = 0;
  bool cr_before = false;
#if defined(__SSE2__)
  // Every CR and every LF adds one byte, except that a CR LF pair adds none: count the three kinds
  // 64 bytes at a time, and look at the bits only where a block holds a break at all.
  const __m128i cr = _mm_set1_epi8(CR);
  const __m128i lf = _mm_set1_epi8(LF);
  std::size_t crs = 0, lfs = 0, pairs = 0;
  for (; i + 64 <= text.size(); i += 64) {
    std::uint64_t cr_bits = 0, lf_bits = 0;
    for (int k = 0; k < 4; ++k) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i + 16 * k));
      cr_bits |= std::uint64_t{MaskOf(block, cr)} << (16 * k);
      lf_bits |= std::uint64_t{MaskOf(block, lf)} << (16 * k);
    }
    if ((cr_bits | lf_bits) == 0) {
      cr_before = false;
      continue;
    }
    crs += static_cast<std::size_t>(__builtin_popcountll(cr_bits));
    lfs += static_cast<std::size_t>(__builtin_popcountll(lf_bits));
    pairs += static_cast<std::size_t>(__builtin_popcountll(cr_bits & (lf_bits >> 1)));
    if (cr_before && (lf_bits & 1)) ++pairs;
    cr_before = (cr_bits >> 63) != 0;
  }
  // The tail counts a CR at the end of the blocks as alone unless the tail starts with an LF; undo the
  // one the blocks already counted for it so it is not counted twice.
  const std::size_t blocks = crs + lfs - 2 * pairs;
  return blocks - (cr_before ? 1 : 0) + ScalarGrowth(text, i, cr_before);
#else
  return ScalarGrowth(text, i, cr_before);
#endif
}

char* AdjustLineBreaksInto(std::string_view text, char* out) {
  std::size_t i = 0;
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(CR);
  const __m128i lf = _mm_set1_epi8(LF);
  while (i + 16 <= n) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    // Storing the whole block is safe even when it holds a break: what follows it in the output is at
    // least as long as the 16 input bytes, so the store never passes the output's end, and the bytes
    // after the break are overwritten by what comes next.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), block);
    const std::uint32_t breaks = MaskOf(block, cr) | MaskOf(block, lf);
    if (breaks == 0) {
      i += 16;
      out += 16;
      continue;
    }
    const unsigned before = static_cast<unsigned>(__builtin_ctz(breaks));
    i += before;
    out += before;
    i = EmitBreak(text, i, out);
  }
#endif
  while (i < n) {
    if (text[i] == CR || text[i] == LF) {
      i = EmitBreak(text, i, out);
    } else {
      *out++ = text[i++];
    }
  }
  return out;
}

std::string AdjustLineBreaks(std::string_view text) {
  std::string out(text.size() + LineBreakGrowth(text), '\0');
  AdjustLineBreaksInto(text, out.data());
  return out;
}

std::string AdjustLineBreaksReference(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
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
