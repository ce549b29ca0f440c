#include "test_home.h"
#include "test_process.h"

namespace qmtest {

void setUpTestProcess() { useTestHome(); }

}  // namespace qmtest
