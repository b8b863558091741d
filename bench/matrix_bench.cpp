// Matrix_Multiply against a plain triple loop over float[4][4] in the same
// run: read Matrix_Multiply's time as a ratio to Ref_PlainLoopMultiply.
#include <benchmark/benchmark.h>

#include "Base/Matrix.h"
#include "RatioPairs.h"

namespace {

void Fill(Matrix& a, Matrix& b) {
  Matrix_BuildRotationZ(a, 33);
  Matrix_BuildOrtho(b, 640, 480, 0, 1);
}

void Matrix_MultiplyFourByFour(benchmark::State& state) {
  Matrix a, b, out;
  Fill(a, b);
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    Matrix_Multiply(out, a, b);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(Matrix_MultiplyFourByFour);

void Ref_PlainLoopMultiply(benchmark::State& state) {
  Matrix ma, mb;
  Fill(ma, mb);
  float a[4][4], b[4][4], out[4][4];
  for (int i = 0; i < 16; ++i) {
    a[i / 4][i % 4] = ma.m[i];
    b[i / 4][i % 4] = mb.m[i];
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        float sum = 0;
        for (int k = 0; k < 4; ++k) sum += a[r][k] * b[k][c];
        out[r][c] = sum;
      }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(Ref_PlainLoopMultiply);

// Each project benchmark against its reference (the "ratio" column).
ZQ_RATIO_PAIR("Matrix_MultiplyFourByFour", "Ref_PlainLoopMultiply");

}  // namespace
