#include <cstdio>

int main() {
  std::puts("Plappino: noch nichts zu tun.");
  return 0;
}
