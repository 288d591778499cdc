// The benches' main: the heap set up as the program sets it.
#include "platform/foundation/HeapMemory.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv) {
    tavlo::shareOneHeap();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
