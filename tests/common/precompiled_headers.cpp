// The precompiled standard and GoogleTest headers of the test programs are made with this file
// (tests/CMakeLists.txt, mv_test_headers); it has nothing of its own.
