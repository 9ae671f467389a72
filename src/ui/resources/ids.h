#pragma once
// Control and command identifiers of the main window's template, menu and toolbar.
// The numbers are those of the template; code uses the names.

#include "core/settings/profile.h"

namespace corvalo {

namespace Id {
// Training method group.
inline constexpr int Online = 101;
inline constexpr int Batch = 102;
inline constexpr int Rprop = 103;
inline constexpr int QuickProp = 104;
inline constexpr int UseDbd = 105;
inline constexpr int RandomizePatterns = 106;
// Training properties.
inline constexpr int LearningRateLabel = 1081;
inline constexpr int LearningRate = 108;
inline constexpr int Momentum = 109;
inline constexpr int Tolerance = 107;
inline constexpr int Epochs = 111;
inline constexpr int ErrorMargin = 146;
inline constexpr int PatternClip = 147;
inline constexpr int CrossValidate = 141;
// Topology.
inline constexpr int Inputs = 123;
inline constexpr int HiddenLayers = 122;
inline constexpr int Hidden1 = 124;       // 124..128: Hidden 1 to Hidden 5
inline constexpr int Hidden1Label = 130;  // 130..134
inline constexpr int Outputs = 129;
// Weights.
inline constexpr int MinWeight = 115;
inline constexpr int MaxWeight = 116;
inline constexpr int Randomize = 114;
inline constexpr int Perturbation = 119;
inline constexpr int Perturb = 120;
// Sigmoid saturation.
inline constexpr int SaturationLabel = 219;
inline constexpr int Saturation = 140;
inline constexpr int PreventSaturation = 121;
// Data files.
inline constexpr int TrainingData = 117;
inline constexpr int TrainingFileDisplay = 112;
inline constexpr int TrainingPatterns = 135;
inline constexpr int LoadWeights = 118;
inline constexpr int WeightsFileDisplay = 113;
inline constexpr int SaveWeights = 139;
inline constexpr int TestingData = 110;
inline constexpr int TestingFileDisplay = 142;
inline constexpr int TestingPatterns = 144;
// Training info.
inline constexpr int EpochDisplay = 137;
inline constexpr int RmsErrorDisplay = 138;
inline constexpr int MaxErrorDisplay = 136;
inline constexpr int CorrectDisplay = 143;
inline constexpr int PercentDisplay = 145;
// The status line under the panel.
inline constexpr int StatusProgress = 160;  // the epoch out of the epoch limit
inline constexpr int StatusText = 161;      // the run's pace, why it ended, what Test wrote
// Run buttons (also toolbar commands).
inline constexpr int Train = profile.trainId;  // 555; 1 in Corvalo16
inline constexpr int Stop = 2;
inline constexpr int Test = 998;
// Menu and toolbar commands.
inline constexpr int NewNetwork = 24331;
inline constexpr int OpenNetwork = 24332;
inline constexpr int SaveNetwork = 24333;
inline constexpr int SaveNetworkAs = 24334;
inline constexpr int Exit = 24338;
inline constexpr int ViewNetwork = 9101;
inline constexpr int ViewErrorPlot = 9102;
inline constexpr int Help = 9103;
inline constexpr int DbdParameters = 9104;
inline constexpr int RpropParameters = 9105;
inline constexpr int QuickPropParameters = 9106;
inline constexpr int About = 24346;
// Commands beyond the original menu: numbers after its own.
inline constexpr int KeepBest = 9107;             // Advanced > Keep Best Network (a check item)
inline constexpr int EarlyStopping = 9108;        // Advanced > Early Stopping...
inline constexpr int ViewReport = 9109;           // View > Report
inline constexpr int ViewDecisionSurface = 9110;  // View > Decision Surface
inline constexpr int UnitsAndDecay = 9112;        // Advanced > Units and Weight Decay...
// The recent networks of the File menu: RecentNetwork1 (the newest) to RecentNetwork1 + 3.
inline constexpr int RecentNetwork1 = 24351;
// Export (File menu, after Save Network as).
inline constexpr int ExportOnnx = 24361;
inline constexpr int ExportCSource = 24362;
// View > Classic Appearance (a check item, remembered from one start to the next).
inline constexpr int ClassicAppearance = 24371;
// Training > Apply to File...: a file of inputs through the network into an output file.
inline constexpr int ApplyToFile = 24372;
// File > Open Recent > Clear.
inline constexpr int ClearRecentNetworks = 24373;
// File > New Network from CSV...
inline constexpr int NewNetworkFromCsv = 24374;
}  // namespace Id

}  // namespace corvalo
