#pragma once
#include <string>
#include <vector>

#include "catalogue/store.h"

// zvk serve ID [--port N] [--host ADDR] [--interval MS] [--open]; returns the exit status.
int zvkcli_serve(zvk::Store& store, const std::vector<std::string>& args);
