#pragma once
// What the modeling layer does for the mesh when asked (see IMeshServices): rebuilding the spline
// surface of a mesh whose HaveSpline switch was loaded as set.

// Installs the modeling services (once; later calls do nothing). Services installed before are
// kept for the work this layer does not do.
void InstallModelingServices();
