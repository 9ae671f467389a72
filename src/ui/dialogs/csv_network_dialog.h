#pragma once
// "New Network from CSV": the first rows of a CSV file in a table, where the user marks
// each column input, target (number or class) or ignored, and chooses the scaling, the
// hidden layers, the method and the epoch limit. Create writes NAME.net and NAME.scale
// beside the CSV file; a refused choice or file keeps the dialog open with a message.
#include <string>

#include "core/formats/csv/csv_network.h"
#include "ui/platform/platform.h"

namespace corvalo {

namespace CsvDialogId {
inline constexpr int Create = 1;
inline constexpr int Cancel = 2;
inline constexpr int Table = 20;
inline constexpr int RoleLabel = 21;
inline constexpr int Role = 22;
inline constexpr int Scaling = 23;
inline constexpr int Hidden = 24;
inline constexpr int Method = 25;
inline constexpr int Epochs = 26;
inline constexpr int Summary = 27;
inline constexpr int Note = 28;
}  // namespace CsvDialogId

// The choices of the role list, in the order of ColumnRole, and the table's heading of
// a column: its name (or "Column N" without a header) over its role.
const char* roleText(ColumnRole role);
std::string columnHeading(const CsvPreview& preview, size_t column, ColumnRole role);

// NAME.net beside NAME.csv.
std::string networkFileFor(const std::string& csvFile);

// Runs the dialog for `preview` of `csvFile`; true once the files were written, with
// the network file's name in `networkFile`.
bool runCsvNetworkDialog(Window* owner, const std::string& csvFile, const CsvPreview& preview,
                         std::string& networkFile);

const DialogTemplate& csvNetworkTemplate();

}  // namespace corvalo
