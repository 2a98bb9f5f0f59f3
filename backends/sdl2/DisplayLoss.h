// The X display going away (its server ended, a remote session dropped): the X
// library's default answer calls exit while the program's threads still run, and
// exit then destroys what they use. In its place the program says so on standard
// error, stops its threads and ends with exit code 1.
#pragma once

// Takes the X library's I/O error handler, when SDL's video runs on X (the library
// is then loaded); the previous one is kept.
void DisplayLoss_Install();
// Gives the X library its previous handler back.
void DisplayLoss_Remove();
