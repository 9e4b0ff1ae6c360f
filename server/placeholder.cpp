// Placeholder so the server library has a source until the server lands.
namespace {
[[maybe_unused]] int placeholder = 0;
}
