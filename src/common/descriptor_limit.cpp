#include "common/descriptor_limit.hpp"

#include <sys/resource.h>

namespace korvanta {

void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);  // kept as it was if refused: the program still runs
}

}  // namespace korvanta
