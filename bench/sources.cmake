# One line per benchmark source; appended to by whoever adds a benchmark.
set(HEFTSCAN_BENCH_SOURCES "")
list(APPEND HEFTSCAN_BENCH_SOURCES categories_bench.cpp)
list(APPEND HEFTSCAN_BENCH_SOURCES size_text_bench.cpp)
list(APPEND HEFTSCAN_BENCH_SOURCES report_bench.cpp)
list(APPEND HEFTSCAN_BENCH_SOURCES progress_bench.cpp)
list(APPEND HEFTSCAN_BENCH_SOURCES history_bench.cpp)
