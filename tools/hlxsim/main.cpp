#include <cstdio>

int main() {
    std::puts("hlxsim");
    return 0;
}
