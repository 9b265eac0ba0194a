document.getElementById("root").textContent = "ação";
