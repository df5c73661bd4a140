# Entry points; the scripts do the work.
.PHONY: setup build test run bench
setup:
	scripts/setup
build: setup
	scripts/build
test:
	scripts/test
# Builds only the program and the stand-in service (release) and starts them.
run:
	scripts/run
# Builds in release mode into build-release and prints every benchmark's rows.
bench:
	scripts/bench
