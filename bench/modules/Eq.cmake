ulmar_add_bench(bench_eq bench_eq.cpp)
