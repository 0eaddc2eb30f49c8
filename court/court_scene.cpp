/*
 * Gives the header's extern record its single definition, with static storage.
 */
#include "court_scene.h"

CourtScene g_scene;
