# Entry points; the scripts do the work.
.PHONY: setup build test run
setup:
	scripts/setup
build: setup
	scripts/build
test:
	scripts/test
run:
	scripts/run
