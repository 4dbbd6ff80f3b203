// Entry point of the oxil2 executable. The start-up sequence is filled in by the platform layer.
#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    std::puts("oxil2");
    return 0;
}
