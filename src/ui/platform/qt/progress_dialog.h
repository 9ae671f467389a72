#pragma once
// The Qt progress dialog (see ProgressDialog).
#include <memory>
#include <string_view>

#include "ui/platform/platform.h"

class QWidget;

namespace corvalo {

std::unique_ptr<ProgressDialog> makeProgressDialog(QWidget* owner, std::string_view caption);

}  // namespace corvalo
