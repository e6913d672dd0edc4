// The one entry point of every benchmark program: failures raised on purpose are measured, not
// logged, and objects autoreleased outside a benchmark's own pool land in one pool of the run.

#include "QFFoundation/Objects/QFAutoreleasePool.h"
#include "QFFoundation/Objects/QFLog.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    QFDisableLogging();
    QFAutoreleasePoolScope pool;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
