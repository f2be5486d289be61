#pragma once

// Joins the calling thread to a single-threaded apartment, once per process,
// before a call that may need COM: the engine's installation and
// configuration calls, and the elevated relaunch (ShellExecuteEx may hand the
// launch to shell extensions activated through COM, some of which need such an
// apartment). The result does not matter: the calls go on either way, as they
// would on a thread that had joined another kind of apartment. COM then stays
// initialised until the process ends. A run that changes nothing and starts
// nothing pays nothing for it.
void JoinSingleThreadedApartment();
