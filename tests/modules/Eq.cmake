# Parametric EQ.
ulmar_add_test(test_eq test_eq.cpp)
