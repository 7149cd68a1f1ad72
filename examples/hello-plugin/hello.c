/* hello: the sample plugin that `make demo` signs and runs. It greets, echoes the words it was
 * given and, with "--exit N", ends with status N, so the demo can show how statuses pass through. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  int status = 0;
  printf("Hello from a signed torvane plugin!\n");
  printf("  running as: %s\n", argv[0]);
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--exit") == 0 && i + 1 < argc) {
      status = atoi(argv[++i]);
      continue;
    }
    printf("  argument %d: %s\n", i, argv[i]);
  }
  if (status != 0) printf("  exiting with status %d\n", status);
  return status;
}
