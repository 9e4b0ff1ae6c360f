# The two commands the README opens with: `make run` and `make test`.
JOBS   ?= $(shell nproc)
PREFIX ?= /usr/local
SERVER_URL ?=

RELEASE ?= build/release
TESTING := build/test
CONFIGURE_URL := $(if $(SERVER_URL),-DINVENTORY_SERVER_URL=$(SERVER_URL))

.PHONY: deps release run test server bench fuzz install clean

deps:
	@bash scripts/install-deps

release: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CONFIGURE_URL)
	cmake --build $(RELEASE) -j $(JOBS)

run: release
	$(RELEASE)/src/inventory

test: deps
	cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DINVENTORY_SANITIZE=ON
	cmake --build $(TESTING) -j $(JOBS)
	cd $(TESTING) && ctest --output-on-failure -j $(JOBS)

server: release
	bash scripts/run-server $(RELEASE)/server/inventory-server

bench: release
	bash scripts/install-deps --bench
	bash bench/run $(RELEASE)

# Each fuzzing harness for FUZZ_SECONDS (default 60), built with clang and libFuzzer in a tree of
# its own; what they find lands in fuzz/regressions/, which make test replays.
FUZZ_SECONDS ?= 60
FUZZING := build/fuzz

fuzz: deps
	bash scripts/install-deps --fuzz
	cmake -S . -B $(FUZZING) -DCMAKE_CXX_COMPILER=clang++-16 -DINVENTORY_FUZZ=ON -DINVENTORY_BUILD_TESTS=OFF
	cmake --build $(FUZZING) -j $(JOBS) --target fuzz_harnesses
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/run-fuzz $(FUZZING)

install: release
	cmake --install $(RELEASE) --prefix $(PREFIX)

clean:
	rm -rf build
