#pragma once
// A switch for tests of the worker's start-up: it reaches the path that a
// normal run meets only when memory runs out as the engine is created.

namespace engine::testing {

// While on, the engine thread's InitInstance fails to create its engine.
void SetEngineCreationFails(bool fails);

} // namespace engine::testing
