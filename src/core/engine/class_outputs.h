#pragma once
// Which of a network's outputs stand for the classes of one class target (a CSV's
// column of labels, one output per label): what the reports and the exports name.
#include <cstdint>
#include <string>
#include <vector>

namespace corvalo {

// The outputs of one class target: they stand for its classes, one each, in order.
struct ClassOutputs {
  int32_t first = 0;               // the first of its outputs
  std::vector<std::string> names;  // the class names, one per output
};

}  // namespace corvalo
