/*
 * Hands the whole process to me::run and returns its status.
 */
#include "app/engine.h"

int main(int, char**) { return me::run(); }
