# User stage: gain, tone sections and their place in the chain.
ulmar_add_test(test_user test_user.cpp)
