// Cost of one call through the library's C interface: the version text and
// GetInfo answers built from the state (no instrument involved).

#include <benchmark/benchmark.h>

#include "automation/quorlink2_c.h"

namespace {

struct Object {
  Object() : q(ql2_create()) {
    char* r = nullptr;
    ql2_InitVar(q, &r);
    ql2_free(r);
  }
  ~Object() { ql2_destroy(q); }
  ql2_object* q;
};

void BM_DLLVer(benchmark::State& state) {
  Object o;
  for (auto _ : state) {
    char* r = nullptr;
    benchmark::DoNotOptimize(ql2_DLLVer(o.q, &r));
    ql2_free(r);
  }
}
BENCHMARK(BM_DLLVer)->Unit(benchmark::kMicrosecond);

void BM_GetInfo(benchmark::State& state, const char* keyword) {
  Object o;
  for (auto _ : state) {
    char* r = nullptr;
    benchmark::DoNotOptimize(ql2_GetInfo(o.q, keyword, &r));
    ql2_free(r);
  }
}
BENCHMARK_CAPTURE(BM_GetInfo, FREQPLAN, "FREQPLAN")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_GetInfo, KITD1, "KITD1")->Unit(benchmark::kMicrosecond);

}  // namespace
