ulmar_add_bench(bench_user bench_user.cpp)
