#include "server.h"

int main() { return qelo::run_server(); }
