window.externalRan = true;
try { window.evalRan = eval("1 + 1") === 2; } catch (e) { window.evalRan = false; }
try { window.functionRan = new Function("return 2")() === 2; } catch (e) { window.functionRan = false; }
