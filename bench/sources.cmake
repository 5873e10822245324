# One line per benchmark source; appended to by whoever adds a benchmark.
set(HEFTSCAN_BENCH_SOURCES "")
