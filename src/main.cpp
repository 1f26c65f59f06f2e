// Process entry: hands control to the host and returns its exit status.
#include "host/app.h"

int main() { return tarnwick::run_app(); }
