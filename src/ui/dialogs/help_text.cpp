/*
 * Holds the program's help as one HTML page and fills it in for the variant that is running. The
 * page is a single raw string with three placeholders in braces. helpHtml copies it, puts the
 * program's title in one of them and, under a 16-bit profile, an extra paragraph in each of the
 * other two, which are otherwise cut out. Each placeholder gets a pass of its own over the whole
 * copy, made by replaceAll. The shared profile is read at the moment of the call and nothing is
 * kept between calls, so a caller such as main in help_page.cpp gets the page of the profile then
 * in force.
 */
#include "ui/dialogs/help_text.h"

#include <string_view>

#include "core/settings/profile.h"

namespace corvalo {

namespace {

// One page; the viewer opens it at the top for the contents, or at a keyword's anchor
// (helpAnchor: "Delta Bar Delta" is "delta-bar-delta", "RPROP" "rprop", "QuickProp"
// "quickprop"). {program} stands for the program's name; {parameters} and {limits} for
// what Corvalo16 says about its fixed method parameters and its smaller limits.
constexpr const char* kHelpPage = R"html(<html>
<head><title>{program} Help</title></head>
<body>

<h1><a name="contents">{program}</a></h1>
<p>Corvalo trains layered feed-forward neural networks: a layer of inputs, up to five
hidden layers of logistic neurons and a layer of outputs, every neuron connected to every
neuron of the layer before it. You describe the network in the main window, load a file
of training patterns, choose a training method and press <b>Train</b>. While the network
learns, the main window shows its progress, the <a href="#errorplot">error plot</a> draws
the error against the epoch and the <a href="#networkview">network view</a> colours every
connection by its weight.</p>

<ul>
<li><a href="#start">A first run</a></li>
<li><a href="#methods">Training methods</a>:
  <a href="#online">Online</a>, <a href="#batch">Batch</a>,
  <a href="#delta-bar-delta">Delta Bar Delta</a>, <a href="#rprop">RPROP</a>,
  <a href="#quickprop">QuickProp</a></li>
<li><a href="#fields">The main window</a></li>
<li><a href="#early-stopping">Keeping the best network and stopping early</a>;
  <a href="#trials">comparing methods with trials</a></li>
<li><a href="#errorplot">Error plot</a>, <a href="#networkview">network view</a> and
  <a href="#surface">decision surface</a></li>
<li><a href="#files">Files</a>: network (.net), training (.trn), testing (.tst),
  weights (.wts) and output (.out)</li>
<li><a href="#keys">Keys and recent networks</a></li>
</ul>

<h2><a name="start">A first run</a></h2>
<ol>
<li>Choose <b>File &gt; New Network</b>.</li>
<li>Press <b>Training Data</b> and open a training file such as <tt>xor.trn</tt>. The file
  sets the number of inputs and outputs.</li>
<li>Set the <b>Number of Hidden Layers</b> and the size of each (for example one hidden
  layer of 2 to 5 neurons for the exclusive-or problem).</li>
<li>Press <b>Train</b>. Open <b>View &gt; Error Plot</b> to watch the error fall.
  Training stops by itself when the RMS error reaches the convergence tolerance, when
  every pattern is correct or at the epoch limit; <b>Stop</b> ends it at once after the
  current epoch.</li>
<li>Press <b>Save Weights</b> to keep the trained network, and <b>File &gt; Save Network</b>
  to keep the settings together with the names of the data and weights files.</li>
<li>To use the network, load a testing file with <b>Testing Data</b> and press <b>Test</b>:
  the network's answers are written to an output file.</li>
</ol>

<h2><a name="methods">Training methods</a></h2>
<p>All methods use back-propagation to find, for every weight and bias, the direction in
which the error falls. They differ in when and by how much they change the weights. The
method can be changed at any time, also during a run.</p>

<h3><a name="online">Backpropagation - Online</a></h3>
<p>The weights change after every pattern by <i>learning rate &times; error term &times;
input</i>, plus <i>momentum</i> times the previous change. Online training is simple and
often fast on small problems and on large sets with much repetition. With
<b>Randomize Patterns</b> ticked the patterns are shuffled before every epoch, which keeps
the network from learning the order of the file; use it when the file is sorted by class.
Typical learning rates lie between 0.05 and 1.</p>

<h3><a name="batch">Backpropagation - Batch</a></h3>
<p>The changes of all patterns are summed over the epoch and applied once at its end. The
sums are not divided by the number of patterns, so with many patterns use a small
learning rate (for example 0.1 divided by the number of patterns). Batch training follows
the true gradient of the whole set and is the basis of the three adaptive methods
below.</p>

<h3><a name="delta-bar-delta">Delta Bar Delta</a></h3>
<p>Batch training in which every weight has a learning rate of its own (Jacobs, 1988).
When a weight's slope has the same sign as its running average over the past epochs, its
rate grows by a fixed amount; when the signs differ the rate shrinks by a fraction of
itself. A weight that keeps
moving the same way thus speeds up, and one that oscillates slows down. Tick
<b>Use Delta Bar Delta</b> under Batch to use it; the learning rate field is then not
used, since the rates adapt themselves from the value they were given.</p>
<p>Parameters (<b>Advanced &gt; DBD Parameters</b>):</p>
<ul>
<li><b>Weight Inc. Rate (linear)</b>, 0.001 to 1.0, default 0.06: added to a rate whose
  slope agrees with its average.</li>
<li><b>Weight Dec. Rate (exponential)</b>, 0.001 to 1.0, default 0.2: the fraction a rate
  loses when its slope disagrees with its average.</li>
<li><b>DBD Averaging Parameter</b>, 0 to 1.0, default 0.7: how much of the past the slope's
  running average keeps. 0 compares with the last epoch only; values near 1 average over
  many epochs.</li>
</ul>

<h3><a name="rprop">RPROP</a></h3>
<p>Resilient propagation (Riedmiller and Braun, 1993) uses only the sign of each weight's
summed slope, not its size. Every weight has a step size of its own: it grows while the
sign stays the same and shrinks when the sign changes, and the weight moves by its step
against the slope. RPROP needs no learning rate (the field is disabled) and is a robust
first choice for batch training of most problems.</p>
<p>Parameters (<b>Advanced &gt; RPROP Parameters</b>):</p>
<ul>
<li><b>Weight Increase Rate</b>, 1.0 to 2.0, default 1.2: factor by which a step grows.</li>
<li><b>Weight Decrease Rate</b>, 0 to 1.0, default 0.5: factor by which a step shrinks after
  a sign change.</li>
<li><b>Min Weight Step Size</b>, 0.000001 to 0.0001, default 0.000001: the smallest
  step.</li>
<li><b>Max Weight Step Size</b>, 0.001 to 100.0, default 50.0: the largest step.</li>
<li><b>Initial Weight Step Size</b>, 0.000001 to 1.0, default 0.001: every step at the
  start of a run.</li>
</ul>

<h3><a name="quickprop">QuickProp</a></h3>
<p>QuickProp (Fahlman, 1988) treats the error along each weight as a parabola: from the
slope of this epoch and of the last it jumps towards the parabola's minimum. It can
converge in far fewer epochs than plain batch training but is less forgiving; if the
error jumps about, lower the growth factor or the learning rate, which here scales the
plain gradient step that QuickProp adds.</p>
<p>Parameter (<b>Advanced &gt; QuickProp Parameters</b>):</p>
<ul>
<li><b>Max Weight Growth Factor</b>, 1.0 to 10.0, default 1.75: no step may be more than
  this many times the previous one.</li>
</ul>
<p>In every parameter dialog a value is checked when you leave its field; a value out of
range is refused with the allowed range and the old value comes back. <b>Defaults</b>
restores the values above. The values take effect at the next <b>Train</b>, or when you
next choose a method.</p>
{parameters}
<h2><a name="fields">The main window</a></h2>
<p>A value typed into a field is checked when you leave the field. A value out of range is
refused with a message that gives the allowed range, and the previous value returns.</p>
<h3>Training Properties</h3>
<ul>
<li><b>Learning Rate</b> (0.000001 to 100, default 0.1): the size of the steps of online,
  batch and QuickProp training.</li>
<li><b>Momentum</b> (0 to 1, default 0): the share of the previous change added to the
  next; 0.5 to 0.9 smooths and speeds up online training.</li>
<li><b>Convergence Tol.</b> (0 to 1, default 0.01): training stops when the RMS error
  reaches it.</li>
<li><b>Maximum # Epochs</b> (1 to 2000000000, default 100000): training stops after this
  many epochs.</li>
<li><b>Error Margin</b> (0 to 1, default 0.1): a pattern is correct when the sum of its
  absolute output errors is at most this. Training stops when all patterns are
  correct.</li>
<li><b>Pattern Clipping</b> (0 to 1, default 1): how much a pattern that is already correct
  still teaches. 1 trains on every pattern alike, 0 skips the correct ones, values between
  scale their changes down, so that training concentrates on the patterns not yet
  learned.</li>
<li><b>Cross-Validate Training</b>: holds out the last tenth of the training patterns,
  trains on the other nine tenths and measures the error of the held-out ones after every
  epoch. The patterns are shuffled once as the file is loaded, so the held-out tenth comes
  from all over the file; it stays the same patterns until the file is loaded again
  (Randomize changes the weights, never the split), and the first load of a file in a
  session always holds out the same ones. The error plot then draws
  this testing error in red beside the training error; when it starts to rise while the
  training error still falls, the network is learning the training patterns by heart.</li>
</ul>
<h3>Network Topology</h3>
<ul>
<li><b>Inputs</b> and <b>Outputs</b> are set by the training data file (or a weights
  file).</li>
<li><b>Number of Hidden Layers</b> (0 to 5) and <b>Hidden 1</b> to <b>Hidden 5</b>, the
  neurons in each. Changing the topology discards the current network and its
  weights.</li>
</ul>
{limits}<h3>Weights</h3>
<ul>
<li><b>Minimum</b> and <b>Maximum</b> (-1000000 to 1000000, default -10 and 10): no weight
  is allowed beyond these bounds. They are applied as whole numbers.</li>
<li><b>Randomize</b> gives every weight and bias a new random value between -1 and 1.</li>
<li><b>Max weight Perturbation</b> (0 to 100 %, default 20) and <b>Perturb</b>: multiply
  every weight and bias by a random factor within that many percent, which can shake a
  network out of a poor solution without losing what it learned.</li>
</ul>
<h3>Sigmoid Saturation</h3>
<ul>
<li><b>Prevent Saturation</b> (default on) and <b>Saturation Threshold</b> (0 to 100 %,
  default 80): before each epoch, a hidden neuron whose output is above 0.99 or below 0.01
  for at least this share of the patterns has stopped learning; it receives new random
  incoming weights.</li>
</ul>
<h3>Data Files and Training Info</h3>
<ul>
<li><b>Training Data</b>, <b>Load Weights</b> and <b>Testing Data</b> load the files
  described below; <b>Save Weights</b> saves the current network's weights.</li>
<li><b>Epoch</b>, <b>RMS Error</b>, <b>Max Error</b>, <b># Correct</b> and <b>% Correct</b>
  show the last epoch: the root of the mean squared pattern error, the largest pattern
  error, and the number and share of correct patterns. A pattern's error is the sum of the
  absolute differences between its targets and the network's outputs.</li>
<li><b>Train</b> starts a run from the current weights, <b>Stop</b> ends it and <b>Test</b>
  writes the network's outputs for every testing pattern to an output file. For a CSV
  testing file the output is CSV: each row's fields as read, one column per output in the
  data's own units and, for a class target, the predicted class name.</li>
<li><b>Training &gt; Apply to File...</b> runs the network, once it has trained or loaded
  weights, on a testing, training or CSV file that you choose and writes its answers to an
  output file that you name (an output file, or CSV for a CSV file), as <b>Test</b> writes
  them, without loading the file as testing data. A long file shows its progress and can be
  cancelled; a row that cannot be used is named by its line, and nothing is written then.</li>
<li>The <b>status line</b> under the panel shows during a run the epoch out of the epoch
  limit as a bar, the epochs per second and the time left at that pace; when the run ends,
  why (epoch limit, tolerance, every pattern correct, stopped, no improvement for N epochs,
  error not a number) and how long it took; after <b>Test</b>, how many patterns were
  written to which file.</li>
<li><b>View &gt; Report</b> shows, for the current network, the RMS error of the trained
  patterns (and of the held-out ones under cross-validation), the correct patterns at the
  error margin, the RMS error of each output and, when the targets are one-hot (one 1 and
  otherwise 0), the accuracy by the largest output and the confusion matrix: row <i>t</i>,
  column <i>a</i> counts the patterns of class <i>t</i> the network answered as class
  <i>a</i>. It is refreshed at the end of every run; <b>Copy</b> puts it on the
  clipboard; <b>Save...</b> writes it to a file: as the text shown, or as a CSV table of
  its figures (one row per figure: set, figure, row, column, value) or as JSON, by the
  name's extension or the kind chosen; <b>Close</b> hides it.</li>
</ul>

<h2><a name="early-stopping">Keeping the best network and stopping early</a></h2>
<p>With <b>Cross-Validate Training</b> ticked, a tenth of the training patterns is held
out and measured after every epoch: the testing error. It usually falls with the training
error at first and then rises again while the network goes on learning the trained
patterns by heart. Two settings act on it (both are kept in the network file):</p>
<ul>
<li><b>Advanced &gt; Keep Best Network</b> (a check item): the run remembers the weights
  and biases of the epoch with the lowest testing error and ends with them, whatever
  stopped it. The Training Info figures then show that epoch's figures, with
  <i>(best)</i> after its number.</li>
<li><b>Advanced &gt; Early Stopping...</b>: <b>Epochs without improvement</b>, 0 to
  1000000 (0, the default, is off). The run stops once the testing error has not fallen
  below its lowest value for that many epochs. With Keep Best Network as well, the
  network is then the one of the best epoch. Without cross-validation neither setting
  does anything.</li>
</ul>
<p>The command-line trainer has both as <tt>--keep-best</tt> and <tt>--patience N</tt>;
under cross-validation its summary line adds <tt>best_epoch</tt> and
<tt>best_testing_rms</tt>, and a run ended by patience reports <tt>stop=patience</tt>.</p>

<h2><a name="units">Units and weight decay</a></h2>
<p><b>Advanced &gt; Units and Weight Decay...</b> chooses the neurons' units and a
regulariser (all kept in the network file):</p>
<ul>
<li><b>Hidden Units</b>: Sigmoid (the logistic function, the default), Tanh or ReLU.</li>
<li><b>Output Units</b>: Sigmoid (squared error, the default), Linear (squared error, for
  regression: the numeric targets of a CSV file are then standardised to zero mean and unit
  variance, and the outputs shown in the data's units) or Softmax (cross-entropy, for
  classes: the one target column of a CSV file holds the classes).</li>
<li><b>Initialization</b>: Range draws every weight in -1..1; Glorot and He scale the draws
  by the neuron's fan-in, as tanh and ReLU units want.</li>
<li><b>Weight Decay (L2)</b>, 0 to 1: takes rate x decay x weight off every update of a
  weight (not of a bias); 0 is off.</li>
</ul>
<p>The reports show the loss trained on beside the RMS error. The command-line trainer has
these as <tt>--hidden-activation</tt>, <tt>--output-activation</tt>,
<tt>--initialization</tt> and <tt>--weight-decay</tt>.</p>

<h2><a name="trials">Comparing methods with trials</a></h2>
<p>One run says little about a method: how fast it converges depends on the random start.
The command-line trainer runs many independent trials, each a full run from its own seed,
several at once on separate cores, and closes with a table: how many trials converged
(tolerance reached or every pattern correct), the mean, median and 90th percentile of
their epochs, and the mean final RMS error. The same seeds give the same table however
many run at once.</p>
<pre>corvalo-train examples/xor.net --trials 100 --method PATTERN
corvalo-train examples/xor.net --trials 100 --method RPROP
corvalo-train examples/xor.net --trials 100 --method QUICKPROP
corvalo-train examples/digits.net --trials 20 --method RPROP --keep-best --patience 30</pre>
<p>Compare the converged counts first (a method that is fast when it converges but often
does not is no faster), then the median and 90th percentile of the epochs. Add
<tt>--json</tt> to get the trials and the table as one JSON object; a large study can be
split by seed ranges (<tt>--seed 1 --trials 50</tt> on one machine,
<tt>--seed 51 --trials 50</tt> on another) and joined with
<tt>corvalo-train --merge-trials a.json b.json</tt>.</p>
<p><tt>corvalo-train NETWORK.net --report</tt> adds, after the run, a report on the
trained patterns, the held-out patterns and any labelled set given with
<tt>--report-set FILE.trn</tt>: the RMS error, the correct patterns at the error margin, the
RMS error of each output and, when the targets are one-hot, the accuracy by the largest
output and the confusion matrix.</p>

<h2><a name="errorplot">Error plot</a></h2>
<p><b>View &gt; Error Plot</b> shows the RMS training error (blue) and, with
Cross-Validate Training, the testing error (red) against the epoch. The scale is set by
the first epoch of a run: the top of the plot is a third above its error. The plot keeps
250 points; when they are used up it keeps every fourth point and goes on with a quarter
of the resolution, so a run of any length fits. Closing the window only hides it.</p>
<p>A right click on the plot opens its menu: <b>Save Image...</b> writes the plot as a PNG
file of the window's size (a name ending in <tt>@2x.png</tt> gives twice the size);
<b>Save Data...</b> writes the recorded points as CSV, one row per point with the epoch it
stands for, the training error and, with Cross-Validate Training, the testing error
(<tt>corvalo-train --save-history FILE.csv</tt> writes the same file);
<b>Logarithmic Scale</b> shows the error on a log10 axis with one tick per decade, so that
small errors late in a run can be read; <b>Fit to Data</b> takes the scale from all the
recorded points instead of the first.</p>

<h2><a name="networkview">Network view</a></h2>
<p><b>View &gt; Network</b> draws the network: inputs as squares at the left, hidden and
output neurons as circles, one column per layer, and a small triangle below each layer for
its biases. Every line is coloured by its weight (<b>View &gt; Weights</b>) or, with
<b>View &gt; Learning Rates</b>, by its learning rate or step size, using the colour scale
shown at the left edge:</p>
<table border="1" cellpadding="3">
<tr><th>Colour</th><th>Default range</th></tr>
<tr><td>black</td><td>below -5</td></tr>
<tr><td>blue</td><td>-5 up to -1</td></tr>
<tr><td>green</td><td>-1 up to -0.5</td></tr>
<tr><td>cyan</td><td>-0.5 up to 0.5</td></tr>
<tr><td>red</td><td>0.5 up to 1</td></tr>
<tr><td>magenta</td><td>1 up to 5</td></tr>
<tr><td>yellow</td><td>5 and above</td></tr>
</table>
<p><b>Color &gt; Colors...</b> opens <b>Change Scale</b>, where the six boundaries can be
moved; each must lie between its neighbours. <b>Defaults</b> restores the values above.
During training the lines are recoloured after every point of the error plot.</p>
<p>For larger networks: <b>View &gt; Hide Small Weights...</b> leaves out the lines of
weights (and biases) smaller in size than a threshold (0 draws all; the legend shows the
threshold); <b>View &gt; Show Layer...</b> draws only the weights into one layer, across
the whole window (0 shows all layers); <b>View &gt; Hinton Diagram</b> draws the weights
into that layer (the output layer when all are shown) as a grid of squares, one row per
neuron and one column per input, each square's area in proportion to the weight's size and
coloured by the scale. Resting the pointer on a line or a neuron shows its value: a weight
with its learning rate, a neuron with its bias and its activation for the last pattern.
<b>File &gt; Save Image...</b> writes the view as a PNG file. The wheel, or <b>View &gt;
Zoom In</b> and <b>Zoom Out</b> (Ctrl++ and Ctrl+-), zooms the picture; dragging moves it
and a double click fits it to the window again.</p>

<h2><a name="surface">Decision surface</a></h2>
<p>For a network of two inputs, <b>View &gt; Decision Surface</b> shows what the network
answers over the plane of its two inputs, across the range of the training patterns, with
the patterns on top. With two or more outputs each point takes the colour of the class
whose output is largest, paler where the next output comes close; with one output the
colours run from blue (0) through white (0.5) to red (1). The patterns are drawn in the
colours of their classes (of their targets with one output); <b>View &gt; Show
Patterns</b> hides them. The axes are in the units of a CSV file and named by its header;
resting the pointer on the plane shows the point and the answer there. During training the
picture follows the network a few times a second. <b>File &gt; Save Image...</b> writes it
as a PNG file. The examples <tt>moons.net</tt> and <tt>spiral.net</tt> show it.</p>

<h2><a name="csv">A network from a CSV file</a></h2>
<p><b>File &gt; New Network from CSV...</b> asks for a CSV file and shows its first rows.
Mark each column in the table as an input, a target (a number, or a class: one output per
label), or ignored: choose the column with the arrow keys or the mouse, then its role with
<b>Role</b> (Alt+R). At first the last column is the target and columns of text are
ignored. <b>Scaling</b> scales inputs and numeric targets outside 0..1 to 0..1, or takes
them as they are; <b>Hidden layers</b> gives the neurons of each hidden layer, such as
<tt>8</tt> or <tt>10 5</tt>. <b>Create</b> reads the whole file, writes NAME.net and its
scale file NAME.scale beside the CSV file and opens the network, which trains and tests on
that file; a fault of the file is told with its line and column, and the dialog stays
open.</p>
<p>The network file names the columns with <tt>[TARGETCOLUMNS]</tt> (when the target is
not the last column alone), <tt>[CLASSCOLUMNS]</tt>, <tt>[IGNOREDCOLUMNS]</tt> and
<tt>[SCALING] NONE</tt>, each written only when it is used.</p>

<h2><a name="files">Files</a></h2>
<p>All files are plain text. Numbers may be separated by spaces, tabs or line ends.</p>

<h3><a name="netfile">Network file (.net)</a></h3>
<p>All settings of the main window and the advanced dialogs, with the names of the
training, weights and testing files, which are loaded when the network file is opened.
Each setting is a key in brackets followed by its value; anything after the value on its
line is a comment. Keys may come in any order and any letter case; missing keys keep their
defaults.</p>
<pre>[TRAINING]  RPROP	%training method
[GAIN] 0.1		%learning gain
[EPOCHS] 5000		%max # of training cycles
[LAYERS] 3		%total number of layers
[LAYERDATA] 2 3 1 	%# of neurons in each layer
[TRAININGFILE] xor.trn
[WEIGHTSFILE] xor.wts
[TESTFILE] xor.tst</pre>
<p>The training method is one of PATTERN, SHUFFLE, BATCH, DBD, RPROP and QUICKPROP.
Two keys follow the others only when they are set: <tt>[KEEPBEST] 1</tt> (Keep Best
Network) and <tt>[PATIENCE] N</tt> (Early Stopping).</p>

<h3><a name="trnfile">Training data file (.trn)</a></h3>
<p>Starts with the number of inputs and outputs, then lists the patterns: the inputs of a
pattern followed by its targets. Targets should lie between 0 and 1, the range of the
output neurons.</p>
<pre>[INPUTS] 2
[OUTPUTS] 1
0 0 0
0 1 1
1 0 1
1 1 0</pre>

<h3><a name="tstfile">Testing data file (.tst)</a></h3>
<p>Like a training file without the outputs header and without targets.</p>
<pre>[INPUTS] 2
0 0
0 1
1 0
1 1</pre>

<h3><a name="wtsfile">Weights file (.wts)</a></h3>
<p>The number of layers, the neurons of each layer, and then one line per neuron of every
layer after the inputs: the weights from each neuron of the layer before, then the
neuron's bias. An empty line ends each layer. Loading a weights file also sets the
topology.</p>
<pre>[layers]  3
[layersizes] 2 2 1
4.83 4.79 -7.31
6.21 6.18 -2.65

9.02 -9.47 -4.31
</pre>

<h3><a name="outfile">Output file (.out)</a></h3>
<p>Written by <b>Test</b>: one line per testing pattern, in the order of the testing file,
with the network's outputs.</p>
<pre>0.0312
0.9671
0.9668
0.0405</pre>

<h2><a name="keys">Keys and recent networks</a></h2>
<table>
<tr><td><b>Ctrl+N</b></td><td>New Network</td></tr>
<tr><td><b>Ctrl+O</b></td><td>Open Network</td></tr>
<tr><td><b>Ctrl+S</b>, <b>Ctrl+Shift+S</b></td><td>Save Network, Save Network as</td></tr>
<tr><td><b>F5</b> or <b>Ctrl+T</b></td><td>Train</td></tr>
<tr><td><b>Esc</b> or <b>Ctrl+.</b></td><td>Stop</td></tr>
<tr><td><b>F1</b></td><td>this help</td></tr>
<tr><td><b>Ctrl+Q</b></td><td>Exit</td></tr>
</table>
<p>The end of the <b>File</b> menu lists the last four networks opened or saved; choosing
one opens it as <b>Open Network</b> would. The program also remembers where its windows
were and the folder last used for each kind of file it opens. Every save dialog opens in
the folder last written to, or in the home folder before anything was written.
<tt>corvalo32 NAME.net</tt> opens a network at start.</p>

</body>
</html>
)html";

// Fills {parameters}, which stands after the paragraph on the parameter dialogs and before the
// heading of the main window section. "These dialogs" refers back to that paragraph, so the
// placeholder cannot be moved without rewording this text. It is a whole paragraph with its own
// opening and closing tags because the placeholder sits between blocks, not inside one. Matched
// against the RPROP list further up the page, the five figures are increase rate 1.2, decrease
// rate 0.5, largest step 50, smallest step 0.000001 and initial step 0.001: the largest comes
// before the smallest here, the other way round from the list.
constexpr const char* kParameters16 =
    "<p>Corvalo16 always gives the network its built-in values (RPROP 1.2, 0.5, 50, 0.000001 "
    "and 0.001; QuickProp 1.75; Delta-Bar-Delta 0.065, 0.2 and 0.7): these dialogs change "
    "only the values kept in the network file.</p>\n";
// Fills {limits}, which sits between the end of the Network Topology list and the Weights heading,
// so the reader meets it as the last paragraph on topology. On the page the placeholder shares its
// line with that heading, and the line break at the end of this text puts the heading on a line of
// its own. The figures are prose: nothing here compares a layer with 500 or a data file with
// 10000, so a change of the real limits has to be repeated here by hand. The compiler joins the
// two pieces into one literal, and the space ending the first keeps "10000" and "patterns" apart.
constexpr const char* kLimits16 =
    "<p>In Corvalo16 every layer has 1 to 500 neurons and a data file holds 1 to 10000 "
    "patterns.</p>\n";

// Edits `text` in place and does not report whether the token was found: one misspelt in a call
// leaves the page unchanged, with its braces showing to the reader. The match is exact, letter
// case included. `token` must not be empty, since an empty token is found at every position and
// the search would never run out. `by` may be empty, which deletes the token. Neither view may
// look into `text` itself, because a replacement shifts its characters or moves them to a new
// buffer. The calls in helpHtml keep to this: they pass literals, constants and the profile's
// title, none of them part of the copy.
void replaceAll(std::string& text, std::string_view token, std::string_view by) {
  // The search resumes behind the inserted text, so a replacement that contains the token is not
  // expanded again and cannot keep the loop going for ever. In "the {program} page" the token is
  // found at 4; once a seven-letter name is in its place the search goes on at 4 + 7 = 11, the
  // space before "page". With an empty replacement it resumes at `at` itself: deleting the token
  // from "a{limits}b" at 1 leaves "b" at 1. If the token ended the text, the new position equals
  // the length, which find accepts and answers with npos, ending the loop.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
    text.replace(at, token.size(), by);
}

}  // namespace

// Returns the finished page by value, so each caller owns its string and may change it without
// touching the constant. A new placeholder in the page needs a call of its own here; one without a
// call is shown to the reader as written. In the same way none of the three tokens can be
// mentioned literally in the help's prose, since it would be replaced there too. The links within
// the page rely on matching anchor names. No pass alters a name or a link, and the inserted
// paragraphs hold neither, so the same anchors work under every profile.
std::string helpHtml() {
  // The constant is read-only and the passes change the length, so they need a copy that can grow
  // and shrink. The length of the copy is taken from the literal's terminating zero: a zero
  // character inside the page would cut off everything behind it. The page is a raw literal, so
  // quotes, tabs and line breaks stand in it as typed, and a backslash sequence would be shown,
  // not interpreted. The one thing its text cannot contain is the closing delimiter, a
  // parenthesis, the word html and a double quote in a row, which would end the literal early.
  std::string page = kHelpPage;
  // Exactly 16 brings in the two extra paragraphs; with another value, 32 for example, both
  // placeholders are replaced by nothing. Testing once and using the result for both keeps the
  // page consistent: it has both paragraphs or neither. All the rest of the page apart from the
  // title is the same for each profile. Ranges such as 1 to 2000000000 epochs, the defaults of the
  // dialogs and the command names in the examples are fixed text that a 16-bit page shows as well,
  // so whatever differs there has to be said in one of the two paragraphs.
  const bool sixteen = profile.bits == 16;
  // This one call serves two places, the title in the page's head and the first heading. The title
  // is put in as it stands, without escaping, so a character with a meaning in HTML would be read
  // as markup. The order matters for text that is itself inserted: this pass comes first, so a
  // {program} written in one of the 16-bit paragraphs would arrive too late and stay visible. That
  // is why those paragraphs have to spell the name out. The other way round, a title containing
  // one of the two remaining tokens would have it replaced by the later passes.
  replaceAll(page, "{program}", profile.programTitle);
  // The call is made for every profile, not only for 16 bits, because skipping it would leave the
  // token standing on the page. The empty string deletes its 12 characters but not the line break
  // behind them; the empty line that remains lies between two blocks, where HTML shows nothing.
  // Both arms of the choice are pointers to literals, which live as long as the program, so the
  // view handed to replaceAll does not refer to a temporary. A {limits} written inside this
  // paragraph would be filled by the next pass; as the two texts stand, neither depends on the
  // other's pass.
  replaceAll(page, "{parameters}", sixteen ? kParameters16 : "");
  // With the empty string the 8 characters of the token go and the Weights heading, which follows
  // on the same line, moves to the start of that line, so nothing is left behind. This is the last
  // pass: no later one looks at what it inserts, and replaceAll skips its own insertions, so a
  // placeholder of any kind written in the limits paragraph would reach the reader unreplaced. The
  // page has this token once. Put in a second place, it would be filled or deleted there by the
  // same call, with no change here.
  replaceAll(page, "{limits}", sixteen ? kLimits16 : "");
  // The length now differs from the template's, so a caller has to take it from the string, as
  // main does when it compares what fwrite wrote with size(). Outside 16 bits the page loses 12 +
  // 8 = 20 characters for the two deleted tokens, and each of the two {program} tokens, 9
  // characters long, changes it by the title's length less 9. A seven-letter title thus gives a
  // page 20 + 4 = 24 characters shorter than the template. The local string is moved out or built
  // directly in the caller's, so returning a page of this size costs no further copy of its text.
  return page;
}

}  // namespace corvalo
