// The line-break kernel on 64 MiB buffers of each kind of text, beside memcpy of the same buffer: the
// speed that no byte-for-byte rewrite can pass.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/line_breaks.h"

namespace {

constexpr std::size_t kSize = std::size_t{64} << 20;

// Source-like text: lines of 20 to 60 characters.
std::string Text(const char* line_break) {
  static const char kWords[] = "int main(void) { return value_of(x) + 42; } // a comment here and there ";
  std::string text;
  text.reserve(kSize + 128);
  for (unsigned line = 0; text.size() < kSize; ++line) {
    text.append(kWords, 20 + (line * 7919) % 41);
    text += line_break;
  }
  text.resize(kSize);
  return text;
}

const std::string& Input(int kind) {
  static const std::string lf = Text("\n"), crlf = Text("\r\n"), cr = Text("\r"), none = Text("");
  switch (kind) {
    case 0: return lf;
    case 1: return crlf;
    case 2: return cr;
    default: return none;
  }
}

const char* const kKinds[] = {"lf", "crlf", "cr", "no_break"};

// What a load does with a file's bytes: one pass into room for an eighth more.
void Adjust(benchmark::State& state) {
  const std::string& in = Input(static_cast<int>(state.range(0)));
  std::string out(in.size() + in.size() / 8 + 64, '\0');
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::AdjustLineBreaksInto(in, out.data(), out.size()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.SetLabel(kKinds[state.range(0)]);
}

// The exact count, which a load needs only for text that grows by more than an eighth.
void Count(benchmark::State& state) {
  const std::string& in = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(platform::LineBreakGrowth(in));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.SetLabel(kKinds[state.range(0)]);
}

void Memcpy(benchmark::State& state) {
  const std::string& in = Input(static_cast<int>(state.range(0)));
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
  state.SetLabel(kKinds[state.range(0)]);
}

// Runs each kind beside its memcpy, so that the two meet the same state of the machine.
void Kinds(benchmark::internal::Benchmark* b) {
  for (int kind = 0; kind < 4; ++kind) b->Arg(kind);
}

}  // namespace

BENCHMARK(Memcpy)->Apply(Kinds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Adjust)->Apply(Kinds)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Count)->Apply(Kinds)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK_MAIN();
