# The two commands of the README, and a few conveniences.
.PHONY: test demo bench dist format setup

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
