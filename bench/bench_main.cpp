// Measures what users of Quorvel.DLL care about, each figure beside a
// baseline taken in the same run: the library's cost per call against the
// fake platform and against the virtual device (beside the same platform
// calls made by hand), time-out precision, ReadPort2's staging, the scan's
// growth with the number of interfaces, and memory. Prints a table and
// writes results.md and the data files for the plot into the folder given.
#include "bench.h"

int main(int argc, char **argv)
{
    const std::string outDir = argc > 1 ? argv[1] : ".";
    Results results;
    if (!MeasureOnFake(&results) || !MeasureOnDevice(&results))
        return 1;
    WriteReport(results, outDir);
    return 0;
}
