#pragma once

class AppState;
class QObject;

// The settings presenters derive everything from the state when asked, so each
// one only needs to hear that something published changed: this forwards every
// published property's change signal of `state` to the `changed()` signal of
// `presenter`. Plain members such as currentSession have no signal of their own;
// they are read again on the next published change.
void relayPublishedChanges(AppState *state, QObject *presenter);
