#pragma once

// The plug-in's list of secret members, mask of secrets in log lines and token check (the same as the
// program's, each binary with its own copy).
#include <logmask/logmask.h>
