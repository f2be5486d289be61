// The baseline of the hot-path benchmark: a windowless GUI program that does
// nothing, built with the product's compiler, subsystem, runtime and image
// layout, so that what it costs is what any such program costs to start and
// end.
struct HINSTANCE__;
extern "C" int __stdcall wWinMain(HINSTANCE__*, HINSTANCE__*, wchar_t*, int)
{
    return 0;
}
