# The two commands of the README, and a few conveniences.
.PHONY: test demo bench dist format setup install uninstall

# Where `make install` puts the tracer and its man page; DESTDIR stages it.
PREFIX ?= /usr/local
BINDIR ?= $(PREFIX)/bin
MANDIR ?= $(PREFIX)/share/man
RELEASE_BUILD ?= build/release

setup:
	bash scripts/setup

test: setup
	bash scripts/test

demo: setup
	bash scripts/demo $(if $(CLIP),--clip "$$CLIP") $(ARGS)

bench:
	bash scripts/setup bench
	bash scripts/bench

dist: setup
	bash scripts/dist

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The optimised Linux tracer, not the sanitizer build the tests use.
install:
	cmake -S . -B "$(RELEASE_BUILD)" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release -DQUILVEX_TESTS=OFF >/dev/null
	cmake --build "$(RELEASE_BUILD)" --target quilvex
	install -d "$(DESTDIR)$(BINDIR)" "$(DESTDIR)$(MANDIR)/man1"
	install -m 755 "$(RELEASE_BUILD)/tracer/quilvex" "$(DESTDIR)$(BINDIR)/quilvex"
	install -m 644 docs/quilvex.1 "$(DESTDIR)$(MANDIR)/man1/quilvex.1"

uninstall:
	rm -f "$(DESTDIR)$(BINDIR)/quilvex" "$(DESTDIR)$(MANDIR)/man1/quilvex.1"
